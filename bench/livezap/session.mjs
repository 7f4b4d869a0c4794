// The real player on the demo environment, brought to its home screen on an Xtream line of the
// demo panel, as the first-start test does it: the device registers, the line is added for it
// through the vendor service's admin endpoint, and the page goes home by itself.
// Shared by bench/livezap and bench/biglist.

import { execFileSync, spawn } from 'node:child_process';
import { startHost, sleep, focusMainWindow } from '../../host/tests/e2e/harness.mjs';

export { focusMainWindow };
import { comeHome, pageProbe, pageStates } from '../../host/tests/e2e/probe.mjs';
import { DEMO_ENV, PANEL, clearFaults, ensureDemo } from '../../tools/demo/client.mjs';
export { windowInfo } from '../../host/tests/e2e/harness.mjs';

export { PANEL, DEMO_ENV };

/** Brings the demo environment up when it is down and clears its fault switches. */
export async function demoUp() {
  await ensureDemo();
  await clearFaults();
}

// The page reports what it shows whenever that changes (polled every 50 ms; set-up only, never
// inside a timed interval).
export const STATE_PROBE = pageProbe({
  everyMs: 50,
  shownScreen: true,
  fields: `
      player: !!document.querySelector('.pl-layer'),
      rows: document.querySelectorAll('.lv-ch').length,
      channels: [...document.querySelectorAll('.lv-ch')].slice(0, 10).map((e) => e.getAttribute('data-ch')),`,
});

/** Starts the player with `script` injected and brings it home on the Xtream line user/password. */
export async function startOnLine({ display, username, password, script, env = {} }) {
  const host = await startHost({ display, script, env: { ...DEMO_ENV, ...env } });
  const page = pageStates(host, display);
  const { waitState, current } = page;
  await comeHome(page, { type: 'xc', name: `Bench ${username}`, server: PANEL, username, password });
  focusMainWindow(display);
  // A key, then the first state the page reports after it that passes `pred` (without one: the
  // next state, or the current one when none comes within 3 s).
  const press = async (name, pred, timeoutMs = 10000) => (pred ? page.press(name, pred, timeoutMs) : page.press(name, undefined, 3000));
  return { host, waitState, current, press, stateCount: page.count };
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
