// The first start in the real executable against the demo servers, driven by key presses as a user
// would: the device gate, the add-a-playlist screen, a playlist added for this device from outside,
// the home screen, arrow keys moving the focus, and Back opening the exit dialog.
// The new list must bring the page home by itself, through the add-a-playlist screen's fast poll.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, startHost, screenshot, sleep, ensureDemo, DEMO_ENV } from './harness.mjs';
import { pageProbe, pageStates } from './probe.mjs';
import { clearFaults, demoAdmin, givePlaylist } from '../../../tools/demo/client.mjs';

// The main window reports what it shows whenever that changes: the screen, the gate's phase, the
// focused element, whether a dialog is open, and the MAC and key once they are on screen.
const PROBE = pageProbe({
  fields: `
      phase: screen ? screen.getAttribute('data-phase') : null,
      dialog: !!document.querySelector('[role="dialog"]'),
      demo: !!document.querySelector('[data-sn-id="home-demo"]'),`,
});

let x;
let host;

before(async () => {
  await ensureDemo();
  await clearFaults();
  x = await startXvfb();
});

after(async () => {
  await host?.stop();
  x?.stop();
  await clearFaults();
});

let page;
const waitState = (pred, timeoutMs, from) => page.waitState(pred, timeoutMs, from);
/** Presses keys and answers the state once the focus or the dialog has changed. */
const press = (...names) => page.press(names);

test('first start: gate, add-a-playlist, a playlist added from outside, home, arrow keys and Back', async () => {
  // A slow first registration keeps the gate on screen long enough to be seen.
  await demoAdmin('POST', '/demo/faults', { slow_ms: 2500, path: '/api/v1/app/register', times: 1 });
  host = await startHost({ display: x.display, script: PROBE, env: DEMO_ENV });
  page = pageStates(host, x.display);

  await waitState((s) => s.screen === 'gate' && s.phase === 'loading');
  await sleep(600);
  screenshot(x.display, 'first-start-1-gate');

  const add = await waitState((st) => st.screen === 'addlist' && st.focus === 'demo_check' && st.mac);
  await sleep(500);
  screenshot(x.display, 'first-start-2-addlist');

  await givePlaylist(add.mac, add.key);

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
