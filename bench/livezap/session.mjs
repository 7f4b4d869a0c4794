// The real player on the demo environment, brought to its home screen on an Xtream line of the
// demo panel, as the first-start test does it: the device registers, the line is added for it
// through the vendor service's admin endpoint, and the page goes home by itself.
// Shared by bench/livezap and bench/biglist.

import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { startHost, sleep, ROOT } from '../../host/tests/e2e/harness.mjs';
export { windowInfo } from '../../host/tests/e2e/harness.mjs';

const VENDOR = 'http://api.demo.test';
export const PANEL = 'http://panel.demo.test';
export const DEMO_ENV = { OVZ_SERVICE_BASE_URL: 'http://api.demo.test/', OVZ_VENDOR_WEB_HOST: 'demo.test' };

async function vendor(method, path, body) {
  const r = await fetch(VENDOR + path, {
    method,
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(5000),
  });
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${await r.text()}`);
  return r.json();
}

/** Brings the demo environment up when it is down (up.sh is idempotent); clears fault switches. */
export async function demoUp() {
  let up = false;
  try {
    up = (await fetch(VENDOR + '/api/v1/app/health', { signal: AbortSignal.timeout(2000) })).ok;
  } catch {}
  if (!up) execFileSync('bash', [join(ROOT, 'tools/demo/up.sh')], { stdio: 'inherit' });
  for (const base of [VENDOR, PANEL]) await fetch(base + '/demo/faults', { method: 'DELETE' }).catch(() => {});
}

// The page reports what it shows whenever that changes (polled every 50 ms; set-up only, never
// inside a timed interval).
export const STATE_PROBE = `
if (__label === 'main') whenLoaded(async () => {
  let last = '';
  setInterval(() => {
    const screen = document.querySelector('[data-screen]:not([hidden])');
    const state = {
      screen: screen ? screen.getAttribute('data-screen') : null,
      focus: document.activeElement ? document.activeElement.getAttribute('data-sn-id') : null,
      player: !!document.querySelector('.pl-layer'),
      rows: document.querySelectorAll('.lv-ch').length,
      channels: [...document.querySelectorAll('.lv-ch')].slice(0, 10).map((e) => e.getAttribute('data-ch')),
      mac: document.querySelector('[data-ident="mac"]')?.textContent ?? null,
      key: document.querySelector('[data-ident="key"]')?.textContent ?? null,
    };
    const text = JSON.stringify(state);
    if (text !== last) { last = text; report('state', state); }
  }, 50);
});`;

/** Starts the player with `script` injected and brings it home on the Xtream line user/password. */
export async function startOnLine({ display, username, password, script, env = {} }) {
  const host = await startHost({ display, script, env: { ...DEMO_ENV, ...env } });
  const states = () => host.reports().filter((r) => r.label === 'main:state');
  const waitState = async (pred, timeoutMs = 30000, from = 0) => {
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      const found = states().slice(from).find((r) => pred(r.value));
      if (found) return found.value;
      if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
      await sleep(50);
    }
    throw new Error(`no such state within ${timeoutMs} ms; last states:\n${states().slice(-8).map((r) => JSON.stringify(r.value)).join('\n')}`);
  };
  const current = () => states().at(-1)?.value ?? {};
  const add = await waitState((s) => s.screen === 'addlist' && s.mac && s.key, 60000);
  await vendor('POST', '/demo/playlists', {
    mac: add.mac,
    device_key: add.key,
    type: 'xc',
    name: `Bench ${username}`,
    server: PANEL,
    username,
    password,
  });
  await waitState((s) => s.screen === 'home' && s.focus, 30000);
  focusMainWindow(display);
  // A key, then the first state the page reports after it that passes `pred` (without one: the
  // next state, or the current one when none comes within 3 s).
  const press = async (name, pred, timeoutMs = 10000) => {
    const n = states().length;
    key(display, name);
    return pred ? waitState(pred, timeoutMs, n) : waitState(() => true, 3000, n).catch(() => current());
  };
  return { host, waitState, current, press, stateCount: () => states().length };
}

/**
 * Gives the keyboard to the main window, as a window manager does for the window the user works
 * in. The bare X server has none: keys would go to whatever window is under the pointer, and
 * during playback that is the video host window, which passes no keys on.
 */
export function focusMainWindow(display) {
  const env = { ...process.env, DISPLAY: display };
  const ids = execFileSync('xdotool', ['search', '--name', '^Orvenza Player$'], { env }).toString().trim().split('\n');
  execFileSync('xdotool', ['windowfocus', '--sync', ids[0]], { env });
}

/** One key through xdotool, as the e2e suites press them. */
export function key(display, name) {
  execFileSync('xdotool', ['key', name], { env: { ...process.env, DISPLAY: display } });
}

/** Moves the focus on the home screen to Live TV. */
export async function focusLiveTile(session, display) {
  for (let i = 0; i < 8 && session.current().focus !== 'home-live'; i++) {
    const f = session.current().focus ?? '';
    const n = session.stateCount();
    key(display, /^home-(movies|series)$/.test(f) ? 'Left' : 'Down');
    await session.waitState(() => true, 3000, n).catch(() => {});
  }
  if (session.current().focus !== 'home-live') throw new Error('Live TV never took the focus: ' + JSON.stringify(session.current()));
}

/**
 * From the home screen into the full-screen player on channel `ch` of group `group` of the demo
 * line, by keys as a user presses them; answers once mpv's first frame is in the host log.
 */
export async function openChannel(session, display, group, ch) {
  const press = async (name, pred, timeoutMs = 10000) => {
    const n = session.stateCount();
    key(display, name);
    return pred ? session.waitState(pred, timeoutMs, n) : session.waitState(() => true, 3000, n).catch(() => session.current());
  };
  await focusLiveTile(session, display);
  await press('Return', (s) => s.screen === 'live' && s.rows > 0, 30000);
  await new Promise((r) => setTimeout(r, 500));
  let step = 'Down';
  for (let i = 0; i < 30 && session.current().focus !== `ch-${ch}`; i++) {
    const s = session.current();
    const rows = (s.channels ?? []).map(Number);
    if (s.focus?.startsWith('ch-')) await press(rows.includes(ch) ? 'Up' : 'Left');
    else if (s.focus === `grp-${group}`) await press(rows.includes(ch) ? 'Right' : 'Return');
    else if (s.focus?.startsWith('grp-')) {
      const after = await press(step);
      if (after.focus === s.focus) step = step === 'Down' ? 'Up' : 'Down';
    } else await press('Left');
    await new Promise((r) => setTimeout(r, 150));
  }
  if (session.current().focus !== `ch-${ch}`) throw new Error('never reached channel ' + ch + ': ' + JSON.stringify(session.current()));
  const before = [...session.host.log().matchAll(/\[zap\] first frame/g)].length;
  await press('Return', (s) => s.player, 10000);
  const until = Date.now() + 20000;
  while ([...session.host.log().matchAll(/\[zap\] first frame/g)].length <= before && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
}

/** The frame probe (frameprobe.c), one process for the whole run, driven line by line. */
export function startProbe(exe, display) {
  const proc = spawn(exe, [], { env: { ...process.env, DISPLAY: display }, stdio: ['pipe', 'pipe', 'inherit'] });
  let buf = '';
  const waiting = [];
  proc.stdout.on('data', (d) => {
    buf += d.toString();
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, i);
      buf = buf.slice(i + 1);
      waiting.shift()?.(line);
    }
  });
  return {
    proc,
    ask(line) {
      return new Promise((resolve) => {
        waiting.push(resolve);
        proc.stdin.write(line + '\n');
      });
    },
    stop() {
      proc.stdin.end();
      proc.kill('SIGTERM');
    },
  };
}

/** The largest difference between two colours ([r, g, b]), channel by channel. */
export const colourDistance = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i])));

/**
 * The colour a picture settles on in `area` ("x y w h" on the screen, read by the probe of
 * startProbe): the first colour that is not black, not within `tol` of `not`, and holds for a
 * second. Fails after 30 s.
 */
export async function settledColour(probe, area, not, tol) {
  const until = Date.now() + 30000;
  let prev = null;
  let since = Date.now();
  while (Date.now() < until) {
    const c = (await probe.ask(`colour ${area}`)).split(' ').slice(1).map(Number);
    if (!prev || colourDistance(c, prev) >= 6) since = Date.now();
    prev = c;
    if (Math.max(...c) >= 24 && !(not && colourDistance(c, not) < tol) && Date.now() - since >= 1000) return c;
    await sleep(100);
  }
  throw new Error('no steady picture in the patch within 30 s: ' + JSON.stringify(prev));
}
