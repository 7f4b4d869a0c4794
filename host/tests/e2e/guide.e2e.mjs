// The TV guide and catch-up in the real executable against the demo panel, with the real mpv,
// driven by key presses: TV guide, Enter on a channel plays it live in mpv and Back returns to the
// guide; Catch up, a past programme plays from the panel's timeshift path.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startXvfb, startHost, screenshot, keys, sleep, ensureDemo, DEMO_ENV, focusMainWindow } from './harness.mjs';
import { MPV_POSITION, comeHome, pageProbe, pageStates } from './probe.mjs';
import { clearFaults } from '../../../tools/demo/client.mjs';

// The main window reports what it shows whenever that changes. Each time the home screen appears
// the probe puts the focus on the next tile of the route (TV guide, then Catch up); everything
// after that is done with keys.
const PROBE = pageProbe({
  setup: `${MPV_POSITION.setup}
  let onHome = false;
  const tiles = ['home-epg', 'home-catchup'];
  setInterval(() => {
    const screen = document.querySelector('[data-screen]');
    const id = screen ? screen.getAttribute('data-screen') : null;
    if (id === 'home' && !onHome && document.activeElement?.hasAttribute('data-sn')) {
      onHome = true;
      const tile = tiles.shift();
      if (tile) document.querySelector('[data-sn-id="' + tile + '"]')?.focus();
    }
    if (id !== 'home') onHome = false;
  }, 100);`,
  fields: `
      shown: !!screen && !screen.hidden,
      player: !!document.querySelector('[data-player-layer]'),
      rows: document.querySelectorAll('.epg-row [data-prog-sid]').length > 0,
      archive: document.querySelectorAll('.cu-prog').length,
      mpvPlaying: mpvPosition > 0,`,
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
});

let page;
const waitState = (pred, timeoutMs) => page.waitLatest(pred, timeoutMs);

/** The "[play]" lines of the host log, as the masked addresses mpv was given. */
const plays = () => [...host.log().matchAll(/\[play\] live=\w+ (http:\/\/panel\.demo\.test\/\S+)/g)].map((m) => ({ url: m[1] }));
const firstFrames = () => (host.log().match(/\[zap\] first frame in \d+ ms/g) ?? []).length;

async function waitCount(read, n, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (read() < n) {
    if (Date.now() > until) throw new Error(`expected ${n}, have ${read()}; log:\n${host.log().slice(-3000)}`);
    await sleep(100);
  }
}

test('TV guide and catch-up in mpv: a channel plays live from the guide, a past programme from the timeshift path', async () => {
  host = await startHost({ display: x.display, script: PROBE, env: DEMO_ENV });
  page = pageStates(host, x.display);
  await comeHome(page);
  await waitState((s) => s.screen === 'home' && s.focus === 'home-epg', 20000);
  focusMainWindow(x.display);

  // The guide opens on the first channel with its programmes drawn.
  keys(x.display, 'Return');
  await waitState((s) => s.screen === 'epg' && s.rows && s.focus === 'epg-ch-101', 20000);
  await sleep(800);
  screenshot(x.display, 'guide-1-grid');

  // Down to the second channel; Enter plays it live in mpv.
  keys(x.display, 'Down');
  await waitState((s) => s.focus === 'epg-ch-102', 5000);
  keys(x.display, 'Return');
  await waitState((s) => s.player, 10000);
  await waitCount(() => plays().length, 1);
  assert.match(plays()[0].url, /\/live\/[^/]+\/[^/]+\/102\.(ts|m3u8)$/);
  await waitCount(firstFrames, 1, 30000);
  await waitState((s) => s.mpvPlaying, 15000);
  await sleep(1000);
  screenshot(x.display, 'guide-2-playing');

  // Back stops playback and returns to the guide on the channel played.
  keys(x.display, 'BackSpace');
  await waitState((s) => s.screen === 'epg' && s.shown && !s.player && s.focus === 'epg-ch-102', 10000);
  await waitState((s) => !s.mpvPlaying, 10000);

  // Home, then Catch up: the first archive channel and its recorded programmes.
  keys(x.display, 'BackSpace');
  await waitState((s) => s.screen === 'home' && s.focus === 'home-catchup', 10000);
  keys(x.display, 'Return');
  await waitState((s) => s.screen === 'catchup' && s.focus === 'cu-ch-101' && s.archive > 0, 20000);
  await sleep(500);
  screenshot(x.display, 'catchup-1-list');

  // Right to the newest recorded programme; Enter plays it from the timeshift path.
  keys(x.display, 'Right');
  await waitState((s) => /^cu-p-101-\d+$/.test(s.focus ?? ''), 5000);
  keys(x.display, 'Return');
  await waitState((s) => s.player, 10000);
  await waitCount(() => plays().length, 2);
  const ts = plays()[1];
  assert.match(ts.url, /\/timeshift\/[^/]+\/[^/]+\/\d+\/\d{4}-\d\d-\d\d:\d\d-\d\d\/101\.(ts|m3u8)$/);
  await waitCount(firstFrames, 2, 30000);
  await waitState((s) => s.mpvPlaying, 15000);
  await sleep(1000);
  screenshot(x.display, 'catchup-2-playing');

  keys(x.display, 'BackSpace');
  await waitState((s) => s.screen === 'catchup' && s.shown && !s.player, 10000);
  assert.equal(plays().length, 2, 'something else played');
  assert.equal(host.proc.exitCode, null, 'the host quit');
});
