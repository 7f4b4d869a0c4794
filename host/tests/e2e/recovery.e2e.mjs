// When the web engine's process ends under the player: the pages load again; after three ends in
// a minute the player starts over in the engine's plainest mode; after three more there it says so
// in a native message and ends, instead of leaving a blank window.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { startXvfb, startHost, screenshot, sleep, descendants } from './harness.mjs';

// Each page load of the main window reports itself once.
const PROBE = `if (__label === 'main') whenLoaded(async () => report('loaded', performance.timeOrigin));`;

let x;
let host;

before(async () => {
  x = await startXvfb();
});

after(async () => {
  await host?.stop();
  x?.stop();
});

const loads = () => host.reports().filter((r) => r.label === 'main:loaded').length;

async function until(check, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (check()) return;
    await sleep(100);
  }
  throw new Error(`${what} within ${timeoutMs} ms; log:\n${host.log().slice(-3000)}\nstderr:\n${host.stderr().slice(-2000)}`);
}

/** Kills the player's web process as a crash would end it; answers its pid. */
function killWebProcess() {
  const web = descendants(host.proc.pid).filter(({ pid }) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces';
    } catch {
      return false;
    }
  });
  assert.equal(web.length, 1, 'one web process serves the windows');
  process.kill(web[0].pid, 'SIGKILL');
  return web[0].pid;
}

/** The colour of one pixel of the screen, as #rrggbb. */
function pixel(px, py) {
  const text = execFileSync('convert', [`x:${'root'}`, '-crop', `1x1+${px}+${py}`, 'txt:-'], { env: { ...process.env, DISPLAY: x.display } }).toString();
  return text.match(/#[0-9A-F]{6}/i)[0].toUpperCase();
}

test('a killed web process is logged, its pages load again and the window is not left blank', async () => {
  host = await startHost({ display: x.display, script: PROBE });
  await until(() => loads() >= 1, 'no first page load');
  killWebProcess();
  await host.waitLog(/\[web\] procesul web s-a oprit \(crashed\) pentru: .*main/);
  await host.waitLog(/\[web\] pagina reîncărcată: main/);
  await until(() => loads() >= 2, 'the page did not load again');
  await sleep(1500);
  screenshot(x.display, 'recovery-1-reloaded');
  // The page's own dark background, not the light empty window a dead web process leaves.
  const centre = pixel(960, 540);
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(centre.slice(i, i + 2), 16));
  assert.ok(r + g + b < 200, `the window looks blank at its centre: ${centre}`);
  assert.equal(host.proc.exitCode, null);
  await host.stop();
  host = undefined;
});

test('three ends in a minute start the player over in the plainest mode; three more there end it with a message', async () => {
  host = await startHost({ display: x.display, script: PROBE });
  const pid = host.proc.pid;
  for (let n = 1; n <= 3; n++) {
    await until(() => loads() >= n, `page load ${n}`);
    killWebProcess();
    if (n < 3) await host.waitLog(new RegExp(`(\\[web\\] pagina reîncărcată: main[\\s\\S]*){${n}}`));
  }
  await host.waitLog(/\[web\] opriri repetate: repornire în modul de randare sigur/);
  // The same process, now the program started again in the safe mode; the log keeps its story.
  await host.waitLog(/\[web\] mod de randare sigur/);
  assert.equal(host.proc.pid, pid);
  assert.equal(host.proc.exitCode, null);
  const base = loads();
  await until(() => loads() > base, 'no page load in the safe mode');
  screenshot(x.display, 'recovery-2-safe-mode');

  for (let n = 1; n <= 3; n++) {
    await until(() => loads() >= base + n, `safe-mode page load ${n}`);
    killWebProcess();
    if (n < 3) await sleep(300);
  }
  await host.waitLog(/\[web\] opriri repetate și în modul sigur: închidere/);
  // The message box: a second top-level window of the program, over the main one.
  const env = { ...process.env, DISPLAY: x.display };
  let dialog;
  await until(() => {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvenza Player$'], { env }).toString().trim().split('\n');
      dialog = ids.find((id) => {
        const info = execFileSync('xwininfo', ['-id', id], { env }).toString();
        return Number(info.match(/Width:\s+(\d+)/)[1]) < 1000;
      });
      return !!dialog;
    } catch {
      return false;
    }
  }, 'no message box');
  await sleep(500);
  screenshot(x.display, 'recovery-3-message');
  execFileSync('xdotool', ['windowfocus', '--sync', dialog], { env });
  execFileSync('xdotool', ['key', 'Return'], { env });
  const { code } = await host.exited;
  assert.equal(code, 1);
});
