// The first start in the real executable against the demo servers, driven by key presses as a user
// would: the device gate, the add-a-playlist screen, a playlist added for this device from outside,
// the home screen, arrow keys moving the focus, and Back opening the exit dialog.
// The new list must bring the page home by itself, through the add-a-playlist screen's fast poll.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { ROOT, startXvfb, startHost, screenshot, keys, sleep, vendor, ensureDemo, VENDOR, DEMO_ENV } from './harness.mjs';

// The main window reports what it shows whenever that changes: the screen, the gate's phase, the
// focused element, whether a dialog is open, and the MAC and key once they are on screen.
const PROBE = `
if (__label === 'main') whenLoaded(async () => {
  let last = '';
  setInterval(() => {
    const screen = document.querySelector('[data-screen]');
    const state = {
      screen: screen ? screen.getAttribute('data-screen') : null,
      phase: screen ? screen.getAttribute('data-phase') : null,
      focus: document.activeElement ? document.activeElement.getAttribute('data-sn-id') : null,
      dialog: !!document.querySelector('[role="dialog"]'),
      demo: !!document.querySelector('[data-sn-id="home-demo"]'),
      mac: document.querySelector('[data-ident="mac"]')?.textContent ?? null,
      key: document.querySelector('[data-ident="key"]')?.textContent ?? null,
    };
    const text = JSON.stringify(state);
    if (text !== last) { last = text; report('state', state); }
  }, 100);
});`;

let x;
let host;

before(async () => {
  await ensureDemo();
  await vendor('DELETE', '/demo/faults');
  x = await startXvfb();
});

after(async () => {
  await host?.stop();
  x?.stop();
  await vendor('DELETE', '/demo/faults').catch(() => {});
});

/** Waits for the first state report, after `after` reports, that satisfies `pred`. */
async function waitState(pred, timeoutMs = 20000, from = 0) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const found = host.reports().filter((r) => r.label === 'main:state').slice(from).find((r) => pred(r.value));
    if (found) return found.value;
    if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
    await sleep(100);
  }
  const states = host.reports().filter((r) => r.label === 'main:state').map((r) => JSON.stringify(r.value));
  throw new Error(`no such state within ${timeoutMs} ms; states:\n${states.join('\n')}`);
}
const stateCount = () => host.reports().filter((r) => r.label === 'main:state').length;

/** Presses keys and answers the state once the focus or the dialog has changed. */
async function press(...names) {
  const from = stateCount();
  keys(x.display, ...names);
  return waitState(() => true, 5000, from);
}

test('first start: gate, add-a-playlist, a playlist added from outside, home, arrow keys and Back', async () => {
  // A slow first registration keeps the gate on screen long enough to be seen.
  await vendor('POST', '/demo/faults', { slow_ms: 2500, path: '/api/v1/app/register', times: 1 });
  host = await startHost({ display: x.display, script: PROBE, env: DEMO_ENV });

  await waitState((s) => s.screen === 'gate' && s.phase === 'loading');
  await sleep(600);
  screenshot(x.display, 'first-start-1-gate');

  const add = await waitState((st) => st.screen === 'addlist' && st.focus === 'demo_check' && st.mac);
  await sleep(500);
  screenshot(x.display, 'first-start-2-addlist');

  await vendor('POST', '/demo/playlists', {
    mac: add.mac,
    device_key: add.key,
    type: 'xc',
    name: 'Demo panel',
    server: 'http://panel.demo.test',
    username: 'demo',
    password: 'demo',
  });

  // No key press: the fast status poll of the open add-a-playlist screen picks the list up.
  let f = await waitState((st) => st.screen === 'home' && !st.demo && st.focus, 15000);
  await sleep(500);
  screenshot(x.display, 'first-start-3-home-own-list');

  // From wherever the focus came back to, Down reaches the cards and Left runs back to Live TV.
  if (!/^home-(live|movies|series)$/.test(f.focus)) f = await press('Down');
  for (let i = 0; i < 3 && f.focus !== 'home-live'; i++) f = await press('Left');
  assert.equal(f.focus, 'home-live');
  // The cards style: Right runs along the cards, Up climbs into the top bar.
  assert.equal((await press('Right')).focus, 'home-movies');
  assert.equal((await press('Right')).focus, 'home-series');
  const up = await press('Up');
  assert.match(up.focus, /^home-/);
  assert.notEqual(up.focus, 'home-series');
  assert.equal((await press('Down')).focus, 'home-series');
  await sleep(300);
  screenshot(x.display, 'first-start-4-home-focus-moved');

  const open = await press('BackSpace');
  assert.equal(open.dialog, true);
  const onNo = await waitState((s) => s.dialog && s.focus === 'exit_no', 3000);
  assert.equal(onNo.screen, 'home');
  await sleep(300);
  screenshot(x.display, 'first-start-5-exit-dialog');

  assert.equal((await press('BackSpace')).dialog, false);
  assert.equal(host.proc.exitCode, null, 'the host quit');
});
