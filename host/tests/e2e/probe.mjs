// The page-state probe every host suite and bench injects into the main window, and the steps
// they all take with it: wait for a state, press keys and read the state that follows, bring a new
// device home on the demo panel, and move to the Live TV card.

import { givePlaylist } from '../../../tools/demo/client.mjs';
import { keys, sleep } from './harness.mjs';

/**
 * The probe script: every `everyMs` the main window reports its state ("main:state") when it
 * changed. Always there: `screen` (the first [data-screen], or the first shown one with
 * `shownScreen`), `focus` (the focused element's data-sn-id), and the device's `mac` and `key`
 * while the gate shows them. `fields` adds properties (an object literal's inside, evaluated in
 * the page with `screen` in scope); `setup` runs once before the first report.
 */
export function pageProbe({ fields = '', setup = '', everyMs = 100, shownScreen = false } = {}) {
  const selector = shownScreen ? '[data-screen]:not([hidden])' : '[data-screen]';
  return `
if (__label === 'main') whenLoaded(async () => {
  let last = '';
  ${setup}
  setInterval(() => {
    const screen = document.querySelector('${selector}');
    const state = {
      screen: screen ? screen.getAttribute('data-screen') : null,
      focus: document.activeElement ? document.activeElement.getAttribute('data-sn-id') : null,
      mac: document.querySelector('[data-ident="mac"]')?.textContent ?? null,
      key: document.querySelector('[data-ident="key"]')?.textContent ?? null,
      ${fields}
    };
    const text = JSON.stringify(state);
    if (text !== last) { last = text; report('state', state); }
  }, ${everyMs});
});`;
}

/** A probe field set: mpv's position read every 250 ms (`mpvPosition`), for the suites that need it. */
export const MPV_POSITION = {
  setup: `let mpvPosition = 0;
  setInterval(async () => {
    const p = await outcome(window.mpvNative.position());
    mpvPosition = p.ok ? p.ok.position : 0;
  }, 250);`,
};

/** The states a host's probe reported, and the waits built on them. */
export function pageStates(host, display) {
  const states = () => host.reports().filter((r) => r.label === 'main:state');
  const count = () => states().length;
  const current = () => states().at(-1)?.value ?? {};
  /** The first state, from report `from` on, that satisfies `pred`. */
  const waitState = async (pred, timeoutMs = 20000, from = 0) => {
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      const found = states().slice(from).find((r) => pred(r.value));
      if (found) return found.value;
      if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
      await sleep(50);
    }
    const seen = states().slice(-12).map((r) => JSON.stringify(r.value));
    throw new Error(`no such state within ${timeoutMs} ms; last states:\n${seen.join('\n')}`);
  };
  /** The latest state once it satisfies `pred`. */
  const waitLatest = async (pred, timeoutMs = 20000) => {
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      if (pred(current())) return current();
      if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
      await sleep(50);
    }
    throw new Error(`no such state within ${timeoutMs} ms; last states:\n${states().slice(-12).map((r) => JSON.stringify(r.value)).join('\n')}`);
  };
  /** Presses keys; answers the first state after them (or the current one when none comes in `timeoutMs`). */
  const press = async (names, pred, timeoutMs = 5000) => {
    const from = count();
    keys(display, ...[names].flat());
    return pred ? waitState(pred, timeoutMs, from) : waitState(() => true, timeoutMs, from).catch(() => current());
  };
  return { states, count, current, waitState, waitLatest, press };
}

/**
 * A new device on the add-a-playlist screen gets the demo panel's account (or `line`) from outside,
 * as the website adds it; answers the home screen's first state with a focus.
 */
export async function comeHome(page, line) {
  const add = await page.waitLatest((s) => s.screen === 'addlist' && s.mac && s.key, 60000);
  await givePlaylist(add.mac, add.key, line);
  return page.waitLatest((s) => s.screen === 'home' && s.focus, 30000);
}

/** From wherever the focus is on home, Down to the cards and Left to Live TV. */
export async function toLiveTile(page) {
  for (let i = 0; i < 8 && page.current().focus !== 'home-live'; i++) {
    const f = page.current().focus ?? '';
    await page.press(/^home-(movies|series)$/.test(f) ? 'Left' : 'Down', undefined, 3000);
  }
  if (page.current().focus !== 'home-live') throw new Error('Live TV never took the focus: ' + JSON.stringify(page.current()));
}

/**
 * From home, Live TV, its first group and channel 101 played by keys; answers the state once mpv
 * plays it. The probe needs MPV_POSITION and a `player` field.
 */
export async function playFirstChannel(page, display) {
  await toLiveTile(page);
  keys(display, 'Return');
  await page.waitLatest((st) => st.screen === 'live', 20000);
  await sleep(500);
  keys(display, 'Right');
  await page.waitLatest((st) => st.focus === 'ch-101', 5000);
  keys(display, 'Return');
  return page.waitLatest((st) => st.player && st.mpvPosition > 0, 30000);
}

