// Channel zapping in the real player under Xvfb without a compositing manager (an X session as
// many television boxes and kiosks run it): each channel key in the full-screen player must bring
// the next channel's picture to the screen, read off the X root window, well within the time mpv
// itself would give up on the stream; and once the old picture has gone it must not come back.
// The OSD window shows the channel strip over the picture after every zap; on such a screen its
// clear parts would be opaque black unless the host cuts the window down to what it paints.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb, sleep, ROOT, windowInfo } from './harness.mjs';
import { demoUp, startOnLine, STATE_PROBE, key, focusLiveTile, startProbe } from '../../../bench/livezap/session.mjs';

// Two channels of one group of the demo panel whose pictures are plain colours (teal and dark
// red, with the name and a clock in the left corners).
const GROUP = '3';
const CH_A = 105;
const CH_B = 106;
const ZAPS = 10;
// Far more than a zap takes (about half a second), less than mpv's own network time-out.
const PICTURE_WITHIN_MS = 3000;
const TOL = 40;

let x;
let session;
// The screen reader of bench/livezap: it presses the key and reads the patch every 2 ms, so that
// an old picture back for a few frames cannot fall between two reads.
let probe;
let probeDir;
// Set by the first test: the video host window, the patch read and the two channels' colours.
let shared;

before(async () => {
  x = await startXvfb(1920, 1080);
  probeDir = mkdtempSync(join(tmpdir(), 'ovz-frameprobe-'));
  execFileSync('gcc', ['-O2', '-o', join(probeDir, 'frameprobe'), join(ROOT, 'bench/livezap/frameprobe.c'), '-lX11', '-lXtst']);
  probe = startProbe(join(probeDir, 'frameprobe'), x.display);
  await demoUp();
  session = await startOnLine({ display: x.display, username: 'demo', password: 'demo', script: STATE_PROBE });
});

after(async () => {
  probe?.stop();
  await session?.host.stop();
  x?.stop();
  if (probeDir) rmSync(probeDir, { recursive: true, force: true });
});

/** Mean colour of a patch of the X screen, as [r, g, b]. */
function colourAt(display, { x: left, y: top, w, h }) {
  const out = execFileSync('import', ['-display', display, '-window', 'root', '-crop', `${w}x${h}+${left}+${top}`, '+repage', '-resize', '1x1!', 'txt:-']).toString();
  const m = out.match(/\((\d+(?:\.\d+)?),(\d+(?:\.\d+)?),(\d+(?:\.\d+)?)/);
  if (!m) throw new Error('unreadable screen colour: ' + out);
  const scale = /16-bit|65535/.test(out) ? 257 : 1;
  return [Number(m[1]) / scale, Number(m[2]) / scale, Number(m[3]) / scale];
}

const near = (a, b) => Math.max(...a.map((v, i) => Math.abs(v - b[i]))) <= TOL;

test('every zap shows the next channel within a bound mpv would not even time out in, and never the old picture again', async () => {
  const { host } = session;
  const press = async (name, pred, timeoutMs = 10000) => {
    const n = session.stateCount();
    key(x.display, name);
    return pred ? session.waitState(pred, timeoutMs, n) : session.waitState(() => true, 3000, n).catch(() => session.current());
  };

  // Into the player on channel A, by keys.
  await focusLiveTile(session, x.display);
  await press('Return', (s) => s.screen === 'live' && s.rows > 0, 30000);
  await sleep(500);
  let step = 'Down';
  for (let i = 0; i < 30 && session.current().focus !== `ch-${CH_A}`; i++) {
    const s = session.current();
    const rows = (s.channels ?? []).map(Number);
    if (s.focus?.startsWith('ch-')) await press(rows.includes(CH_A) ? 'Up' : 'Left');
    else if (s.focus === `grp-${GROUP}`) await press(rows.includes(CH_A) ? 'Right' : 'Return');
    else if (s.focus?.startsWith('grp-')) {
      const after = await press(step);
      if (after.focus === s.focus) step = step === 'Down' ? 'Up' : 'Down';
    } else await press('Left');
    await sleep(150);
  }
  assert.equal(session.current().focus, `ch-${CH_A}`, 'channel ' + CH_A + ' never took the focus');
  await press('Return', (s) => s.player, 10000);
  await host.waitLog(/\[zap\] first frame/);
  const [, wid] = host.log().match(/\[start\] pid=\d+ .* wid=(\d+) /);

  // The video window over the page's video area, and a patch right of the picture's middle (clear
  // of the name, the clock and mpv's text).
  let video;
  for (let i = 0; i < 100; i++) {
    video = windowInfo(x.display, wid);
    if (video.mapped && video.w > 100) break;
    await sleep(100);
  }
  assert.ok(video.mapped, 'the video host window is not shown: ' + JSON.stringify(video));
  const patch = { x: Math.round(video.x + video.w * 0.62), y: Math.round(video.y + video.h * 0.45), w: 48, h: 24 };

  // The colour a channel settles on once its strip has gone (untimed).
  const settled = async (not) => {
    const until = Date.now() + 30000;
    let prev = null;
    let since = Date.now();
    while (Date.now() < until) {
      const c = colourAt(x.display, patch);
      if (!prev || !near(c, prev)) since = Date.now();
      prev = c;
      if (Math.max(...c) > 40 && !(not && near(c, not)) && Date.now() - since >= 1000) return c;
      await sleep(150);
    }
    throw new Error('no steady picture within 30 s: ' + JSON.stringify(prev));
  };
  const colA = await settled(null);
  key(x.display, 'Next');
  const colB = await settled(colA);
  key(x.display, 'Prior');
  await settled(colB);
  shared = { wid, patch, colA, colB };

  const times = [];
  for (let k = 0; k < ZAPS; k++) {
    await sleep(1000 + (k % 3) * 500);
    const down = k % 2 === 0;
    const [from, to] = down ? [colA, colB] : [colB, colA];
    const rgb = (c) => c.map((v) => Math.round(v)).join(' ');
    const answer = await probe.ask(
      `zapkey ${down ? 'Next' : 'Prior'} ${patch.x} ${patch.y} ${patch.w} ${patch.h} ${rgb(to)} ${rgb(from)} ${TOL} ${PICTURE_WITHIN_MS + 2000}`,
    );
    const [, frame, , , , flash, , flashes] = answer.split(' ');
    const shown = Number(frame);
    assert.equal(Number(flashes), 0, `zap ${k + 1}: the old channel's picture came back after it had gone (${Number(flash).toFixed(0)} ms)`);
    times.push(shown);
    assert.ok(shown >= 0 && shown < PICTURE_WITHIN_MS, `zap ${k + 1} (${down ? 'Next' : 'Prior'}): no picture of the next channel within ${PICTURE_WITHIN_MS} ms; times so far ${times.join(', ')}`);
    // Let the picture settle before the next key, as a viewer would.
    await sleep(300);
  }
});

// mpv keeps the last picture of the stream it leaves and draws it again whenever its window is
// exposed, until the next stream's first frame. The host hides the video window for a load, but
// any path that shows it early (a page rectangle, a resize) would flash the previous channel. The
// next channel is made slow to start (the panel answers its stream 4 s late), so the check below
// has seconds of loading to look at, not a race: the window is mapped by force while the stream
// loads, and the old picture must not be on it.
test('a channel change never shows the previous channel, even when the video window is shown before the next picture', async () => {
  assert.ok(shared, 'the zapping test runs first and leaves the player on channel ' + CH_A);
  const { host } = session;
  const { wid, patch, colA, colB } = shared;
  const env = { ...process.env, DISPLAY: x.display };
  // The zapping test ends on channel A; wait for its picture.
  const until = Date.now() + 10000;
  while (!near(colourAt(x.display, patch), colA) && Date.now() < until) await sleep(100);
  assert.ok(near(colourAt(x.display, patch), colA), 'the player is not on channel ' + CH_A);

  const panel = 'http://panel.demo.test';
  const loads = () => (host.log().match(/\[pipe\] sent loadfile/g) ?? []).length;
  // The demo servers are shared: should another suite clear the slow start, the next picture is
  // already there when the window is forced up and the look proves nothing; that change is done
  // again (with the channels swapped) until one was really looked at while loading.
  let [from, to, keyName] = [colA, colB, 'Next'];
  let looked = false;
  try {
    for (let attempt = 0; attempt < 4 && !looked; attempt++) {
      await fetch(panel + '/demo/faults', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ slow_ms: 4000, path: '/live/demo/demo/10' }),
      });
      const before = loads();
      key(x.display, keyName);
      // The host sends the load and hides the window; mpv takes its commands at once, while the
      // stream's first byte is still seconds away.
      const sent = Date.now() + 5000;
      while (loads() === before && Date.now() < sent) await sleep(20);
      assert.ok(loads() > before, 'the channel key never reached mpv');
      await sleep(500);
      assert.ok(!near(colourAt(x.display, patch), from), "the previous channel's picture is on screen while the next one loads");

      // Shown early, the window must not bring the old picture back. GTK unmaps a window it keeps
      // hidden as soon as it sees it mapped from outside, so a map never sticks for long (waiting
      // for it with windowmap --sync can hang until the next picture): it is mapped again right
      // before every look, and whatever the look finds, the old picture must not be it.
      for (let i = 0; i < 5; i++) {
        await sleep(100);
        execFileSync('xdotool', ['windowmap', String(wid)], { env });
        const c = colourAt(x.display, patch);
        if (near(c, to)) break;
        assert.ok(!near(c, from), `the video window shown during the load shows the previous channel's picture (rgb ${c.map(Math.round).join(' ')})`);
        if (i === 4) looked = true;
      }
      // And the next channel still comes.
      await fetch(panel + '/demo/faults', { method: 'DELETE' }).catch(() => {});
      const next = Date.now() + 15000;
      while (!near(colourAt(x.display, patch), to) && Date.now() < next) await sleep(150);
      assert.ok(near(colourAt(x.display, patch), to), 'the next channel never came after its slow start');
      [from, to, keyName] = [to, from, keyName === 'Next' ? 'Prior' : 'Next'];
      await sleep(500);
    }
    assert.ok(looked, 'the next channel never started slowly enough to look at the window while it loaded (demo faults cleared by another run?)');
  } finally {
    await fetch(panel + '/demo/faults', { method: 'DELETE' }).catch(() => {});
  }
});
