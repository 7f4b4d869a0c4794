// Live TV in the real executable against the demo panel, with the real mpv, driven by key presses
// as a user would: home, Live TV, Enter on a channel plays it in mpv, a typed channel number zaps to
// another channel, and Back stops playback and returns to the browser on the channel last played.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startXvfb, startHost, screenshot, keys, sleep, ensureDemo, DEMO_ENV, focusMainWindow } from './harness.mjs';
import { MPV_POSITION, comeHome, pageProbe, pageStates, toLiveTile } from './probe.mjs';
import { clearFaults } from '../../../tools/demo/client.mjs';

// The main window reports what it shows whenever that changes: the screen, the focused element,
// the player's band (number and title), the typed-number box, and whether mpv plays (its position).
// The OSD window reports the width of its layout while it mirrors the live band: the host zooms it
// so that the 1920 px wide layout fills the window.
const PROBE = `
if (__label === 'osd') whenLoaded(async () => {
  let last = 0;
  setInterval(() => {
    const w = document.querySelector('.live-band') ? innerWidth : 0;
    if (w && w !== last) { last = w; report('layout', { width: w }); }
  }, 200);
});
` + pageProbe({
  setup: MPV_POSITION.setup,
  fields: `
      browser: !!document.querySelector('[data-screen="live"]:not([hidden])'),
      player: !!document.querySelector('.pl-layer'),
      band: document.querySelector('.live-band') ? document.querySelector('.live-band__num').textContent + ' ' + document.querySelector('.live-band__title').textContent : null,
      digits: document.querySelector('.pl-digits__num')?.textContent ?? null,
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
/** Waits until the latest state report satisfies `pred`; answers it. */
const waitState = (pred, timeoutMs) => page.waitLatest(pred, timeoutMs);

/** The "[play]" lines of the host log: the stream id of each. */
const plays = () => [...host.log().matchAll(/\[play\] live=\w+ http:\/\/panel\.demo\.test\/live\/\S+\/(\d+)\.(?:ts|m3u8)/g)].map((m) => Number(m[1]));
const firstFrames = () => (host.log().match(/\[zap\] first frame in \d+ ms/g) ?? []).length;

async function waitLogCount(read, n, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (read() < n) {
    if (Date.now() > until) throw new Error(`expected ${n}, have ${read()}; log:\n${host.log().slice(-3000)}`);
    await sleep(100);
  }
}

/** The video host window: its X id from the start line, and whether it is shown. */
function videoWindowShown() {
  const xid = host.log().match(/\[start\] pid=\d+ .* wid=(\d+) /)?.[1];
  assert.ok(xid, 'no video host window in the log');
  const text = execFileSync('xwininfo', ['-id', xid], { env: { ...process.env, DISPLAY: x.display } }).toString();
  return /Map State:\s+IsViewable/.test(text);
}

test('live TV in mpv: Enter plays, a typed number zaps, Back stops and returns to the browser', async () => {
  host = await startHost({ display: x.display, script: PROBE, env: DEMO_ENV });
  page = pageStates(host, x.display);
  // Home, with the focus brought onto the Live TV card by keys.
  await comeHome(page);
  focusMainWindow(x.display);
  await toLiveTile(page);
  assert.equal(page.current().focus, 'home-live');

  keys(x.display, 'Return');
  await waitState((st) => st.screen === 'live' && st.focus === 'grp-1', 20000);
  await sleep(800);
  screenshot(x.display, 'live-1-browser');

  // Into the channels, then Enter plays the focused channel in mpv.
  keys(x.display, 'Right');
  await waitState((st) => st.focus === 'ch-101', 5000);
  keys(x.display, 'Return');
  await waitState((st) => st.player && st.band === '1 RO Demo Știri HD', 10000);
  await waitLogCount(() => plays().length, 1);
  assert.deepEqual(plays(), [101]);
  await waitLogCount(firstFrames, 1, 30000);
  await waitState((st) => st.mpvPlaying, 15000);
  assert.ok(videoWindowShown(), 'the video host window is hidden while playing');
  // The OSD window mirrors the band at the main window's scale.
  const osdWidths = () => host.reports().filter((r) => r.label === 'osd:layout').map((r) => r.value.width);
  await waitLogCount(() => (osdWidths().some((w) => Math.abs(w - 1920) <= 8) ? 1 : 0), 1, 5000).catch(() => {
    assert.fail(`the OSD lays out ${osdWidths().join(' → ') || 'nothing'} px wide, not 1920`);
  });
  screenshot(x.display, 'live-2-band');
  // Once the controls hide, the OSD window goes and mpv's picture shows: the demo clip's colour
  // bars give thousands of colours, a black or blank window a handful.
  await waitState((st) => st.band === null, 10000);
  await sleep(800);
  const shot = screenshot(x.display, 'live-3-playing');
  const colours = Number(execFileSync('convert', [shot, '-crop', '1200x600+360+240', '+repage', '-format', '%k', 'info:']).toString().trim());
  assert.ok(colours > 500, `the picture of ${shot} holds ${colours} colours`);

  // A typed channel number zaps 1.8 s after the digit.
  keys(x.display, '2');
  await waitState((st) => st.digits === '2', 5000);
  await sleep(300);
  screenshot(x.display, 'live-4-typed-number');
  await waitState((st) => st.band === '2 Demo News 24' && st.digits === null, 5000);
  await waitLogCount(() => plays().length, 2);
  assert.deepEqual(plays(), [101, 102]);
  await waitLogCount(firstFrames, 2, 30000);
  await sleep(1000);
  screenshot(x.display, 'live-5-zapped');

  // Back stops playback, hides the video window and shows the browser on the channel last played.
  keys(x.display, 'BackSpace');
  await waitState((st) => st.screen === 'live' && st.browser && !st.player && st.focus === 'ch-102', 10000);
  await waitState((st) => !st.mpvPlaying, 10000);
  await sleep(500);
  assert.equal(videoWindowShown(), false, 'the video host window stays shown after Back');
  assert.deepEqual(plays(), [101, 102], 'something played after Back');
  screenshot(x.display, 'live-6-back');
  assert.equal(host.proc.exitCode, null, 'the host quit');
});
