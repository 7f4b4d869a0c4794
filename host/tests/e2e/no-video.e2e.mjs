// A machine where no video output of mpv opens at all: the player says so in its own words and
// plays the channel's sound. The fault is injected by starting mpv through a wrapper that names a
// video output no mpv has (what mpv meets on a machine without any usable one); the machine has a
// sound device (ALSA's null device, the way Xvfb is its display).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb, startHost, screenshot, keys, ensureDemo, DEMO_ENV, focusMainWindow } from './harness.mjs';
import { MPV_POSITION, comeHome, pageProbe, pageStates, toLiveTile } from './probe.mjs';

const PROBE = pageProbe({
  setup: MPV_POSITION.setup,
  fields: `
      player: !!document.querySelector('.pl-layer'),
      error: document.querySelector('.pl-error__hint')?.textContent ?? null,
      notice: document.querySelector('.pl-no-video')?.textContent ?? null,
      position: Math.floor(mpvPosition),`,
});

let x;
let host;
let profile;

before(async () => {
  await ensureDemo();
  x = await startXvfb();
});

after(async () => {
  await host?.stop();
  x?.stop();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

test('without any video output a channel plays its sound and the player says why the screen is black', async () => {
  profile = mkdtempSync(join(tmpdir(), 'ovz-novideo-'));
  writeFileSync(join(profile, '.asoundrc'), 'pcm.!default { type null }\n');
  mkdirSync(join(profile, 'bin'));
  const wrapper = join(profile, 'bin', 'mpv');
  writeFileSync(wrapper, '#!/bin/sh\nexec /usr/bin/mpv "$@" --vo=no-such-output\n');
  chmodSync(wrapper, 0o755);
  host = await startHost({ display: x.display, script: PROBE, env: { ...DEMO_ENV, OVZ_MPV_FALLBACK: wrapper }, profile });
  const page = pageStates(host, x.display);
  const waitState = (pred, ms) => page.waitLatest(pred, ms);
  await comeHome(page);
  await toLiveTile(page);
  keys(x.display, 'Return');
  await waitState((st) => st.screen === 'live' && st.focus === 'grp-1', 20000);
  keys(x.display, 'Right');
  await waitState((st) => st.focus === 'ch-101', 5000);
  keys(x.display, 'Return');

  // The player's own words on screen, and the sound going on: mpv's position moves.
  const told = await waitState((st) => st.notice !== null, 20000);
  assert.match(told.notice, /^No video output: .*The sound keeps playing\.$/);
  await host.waitLog(/\[vo\] nicio ieșire video nu a putut porni: /);
  await host.waitLog(/\[vo\] fluxul reluat doar cu sunet/);
  const first = await waitState((st) => st.position >= 1, 20000);
  const later = await waitState((st) => st.position >= first.position + 2, 20000);
  assert.equal(later.error, null, 'an error layer hides the playing sound');
  assert.doesNotMatch(host.log(), /\[retry\]/);
  // On screen, not only in the page: no black video window is left over it.
  const shot = screenshot(x.display, 'no-video-1-sound-only');
  const colours = Number(execFileSync('convert', [shot, '-format', '%k', 'info:']).toString());
  assert.ok(colours > 20, `the screen shows no message (${colours} colours)`);

  // The next channel loads without video from the start, and says so too.
  const plays = () => (host.log().match(/\[play\] /g) ?? []).length;
  const before = plays();
  // Xvfb has no window manager: the keyboard focus follows the pointer, which the video window
  // now lies under. A window manager would keep it on the main window.
  focusMainWindow(x.display);
  keys(x.display, 'Down');
  await waitState((st) => st.notice === null || plays() > before, 10000);
  const again = await waitState((st) => st.notice !== null && plays() > before, 20000);
  assert.equal(again.notice, told.notice);
  assert.match(host.log(), /loadfile.*vid=no|\[vo\] fluxul reluat/);
  screenshot(x.display, 'no-video-2-next-channel');
});
