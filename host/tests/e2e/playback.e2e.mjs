// Native playback end to end: the real executable starts the real mpv under Xvfb, the page plays a
// local MPEG-TS stream whose URL carries Xtream-style credentials, and we follow it through the
// bridge, the video host window, stop, and the loss of the mpv process.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, statSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startXvfb, startHost, screenshot, sleep, windowInfo } from './harness.mjs';

const STREAM_PATH = '/live/testuser/s3cr3tpass/1.ts';

let x;
let server;
let port;
let work;
let media;
// The page waits at each named gate (a long poll on /gate/<name>) until the test opens it.
const gates = new Map();

function gate(name) {
  if (!gates.has(name)) {
    let open;
    const opened = new Promise((r) => (open = r));
    gates.set(name, { opened, open });
  }
  return gates.get(name);
}

function serveStream(req, res) {
  const size = media.length;
  const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
  if (range) {
    const start = Number(range[1]);
    const end = range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
    if (start >= size) {
      res.writeHead(416, { 'Content-Range': `bytes */${size}` });
      res.end();
      return;
    }
    res.writeHead(206, {
      'Content-Type': 'video/mp2t',
      'Content-Length': end - start + 1,
      'Content-Range': `bytes ${start}-${end}/${size}`,
      'Accept-Ranges': 'bytes',
    });
    res.end(media.subarray(start, end + 1));
    return;
  }
  res.writeHead(200, { 'Content-Type': 'video/mp2t', 'Content-Length': size, 'Accept-Ranges': 'bytes' });
  res.end(media);
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'ovz-playback-'));
  const file = join(work, 'stream.ts');
  // 20 s of moving colour bars with a tone: H.264 + AAC in MPEG-TS, a keyframe every second.
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=640x360:rate=25',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000',
    '-t', '20', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '25',
    '-c:a', 'aac', '-b:a', '96k', '-f', 'mpegts', file,
  ]);
  assert.ok(statSync(file).size > 100000, 'ffmpeg wrote no usable stream');
  media = readFileSync(file);
  x = await startXvfb(1280, 800);
  server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === STREAM_PATH) return serveStream(req, res);
    const g = /^\/gate\/([a-z]+)$/.exec(url.pathname);
    if (g) {
      gate(g[1]).opened.then(() => {
        res.writeHead(200, { 'Access-Control-Allow-Origin': '*', 'Content-Type': 'text/plain' });
        res.end('go');
      });
      return;
    }
    res.writeHead(404);
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  port = server.address().port;
});

after(() => {
  server?.closeAllConnections?.();
  server?.close();
  x?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

/** Number of distinct colours in a region of a PNG file. */
function coloursIn(file, { x: left, y: top, w: width, h: height }) {
  const out = execFileSync('convert', [file, '-crop', `${width}x${height}+${left}+${top}`, '+repage', '-format', '%k', 'info:']);
  return Number(out.toString().trim());
}

const probe = (streamUrl, gateBase) => `
whenLoaded(async () => {
  if (__label !== 'main') return;
  const gate = (name) => fetch(${JSON.stringify(gateBase)} + name).then((r) => r.text());
  const events = [];
  window.mpvNative.onEvent((p) => events.push(p && p.type));
  const allow = await outcome(window.appNative.setAllowedHost('127.0.0.1'));
  // The bridge places the video host window over the page's first <video> element.
  const v = document.createElement('video');
  v.style.cssText = 'position:fixed;left:40px;top:40px;width:640px;height:360px;z-index:2147483647;background:#000';
  document.body.appendChild(v);
  const t0 = Date.now();
  await window.mpvNative.play(${JSON.stringify(streamUrl)}, false);
  while (!events.includes('loaded') && Date.now() - t0 < 20000) await sleep(100);
  report('loaded', { allow, events, ms: Date.now() - t0 });

  let stats = null;
  for (let i = 0; i < 50; i++) {
    stats = await window.mpvNative.stats();
    if (stats && stats.resolution) break;
    await sleep(200);
  }
  const p1 = await window.mpvNative.position();
  await sleep(1500);
  const p2 = await window.mpvNative.position();
  report('playing', { stats, p1, p2 });

  await gate('stop');
  const mark = events.length;
  await window.mpvNative.stop();
  await sleep(1500);
  const s1 = await window.mpvNative.position();
  await sleep(1000);
  const s2 = await window.mpvNative.position();
  report('stopped', { s1, s2, events: events.slice(mark) });

  await gate('killed');
  const r = {};
  r.pause = await outcome(window.mpvNative.pause());
  r.setPaused = await outcome(window.mpvNative.setPaused(true));
  r.seek = await outcome(window.mpvNative.seek(5, true));
  r.volume = await outcome(window.mpvNative.volume(50));
  r.stats = await outcome(window.mpvNative.stats());
  // The page itself still runs: a frame is painted and a host command still answers.
  r.frame = await new Promise((res) => requestAnimationFrame(() => res(true)));
  r.fullscreen = await outcome(window.appNative.isFullscreen());
  report('afterKill', r);
});`;

// One host run, followed phase by phase: each phase is its own subtest, so a fault in one (a black
// picture, say) still lets the later phases show what they find.
test('a stream plays in mpv over the page, stops, and losing mpv leaves the host and page running', async (t) => {
  const streamUrl = `http://127.0.0.1:${port}${STREAM_PATH}`;
  const host = await startHost({ display: x.display, script: probe(streamUrl, `http://127.0.0.1:${port}/gate/`) });
  let mpvPid = 0;
  try {
    const [, xid] = await host.waitLog(/\[start\] pid=\d+ .* wid=(\d+) /, 30000);
    const [, spawned] = await host.waitLog(/\[start\] mpv spawned pid=(\d+)/, 10000);
    mpvPid = Number(spawned);

    await t.test('the page gets "loaded", the stats give 640x360 and the position advances', async () => {
      const loaded = await host.waitReport('main:loaded', 40000);
      assert.deepEqual(loaded.allow, { ok: null });
      assert.ok(loaded.events.includes('loaded'), `no "loaded" event: ${JSON.stringify(loaded)}`);
      assert.ok(!loaded.events.includes('error'), `playback failed: ${JSON.stringify(loaded)}`);
      const playing = await host.waitReport('main:playing', 20000);
      assert.equal(playing.stats.resolution, '640x360');
      assert.ok(playing.p2.position > playing.p1.position + 0.5, `position did not advance: ${JSON.stringify(playing)}`);
      assert.ok(playing.p2.duration > 15 && playing.p2.duration < 25, `duration ${playing.p2.duration}`);
    });

    await t.test('the video host window covers the <video> element and shows the picture', async () => {
      let win = windowInfo(x.display, xid);
      for (let i = 0; i < 20 && !win.mapped; i++) {
        await sleep(100);
        win = windowInfo(x.display, xid);
      }
      assert.ok(win.mapped, 'the video host window is not shown while playing');
      // The page is zoomed, so the window is the element's size in screen pixels, not CSS pixels.
      assert.ok(win.w >= 320 && Math.abs(win.w * 9 - win.h * 16) <= 32, `video host window ${JSON.stringify(win)}`);
      await sleep(500);
      const shot = screenshot(x.display, 'playback');
      // Moving colour bars give thousands of colours; a black or blank window gives a handful.
      const colours = coloursIn(shot, win);
      assert.ok(colours > 500, `the video area of ${shot} holds ${colours} colours: no picture`);
    });

    await t.test('stop ends playback and hides the video host window', async () => {
      gate('stop').open();
      const stopped = await host.waitReport('main:stopped', 20000);
      assert.equal(stopped.s1.position, 0, `still playing after stop: ${JSON.stringify(stopped)}`);
      assert.equal(stopped.s2.position, 0);
      assert.ok(!stopped.events.includes('error'), JSON.stringify(stopped));
      assert.equal(windowInfo(x.display, xid).mapped, false, 'the video host window stays shown after stop');
    });

    await t.test('with mpv killed the host starts it again: host and page keep running and playback commands answer', async () => {
      const found = execFileSync('pgrep', ['-f', '--', `--input-ipc-server=.*orvenza-mpv-${host.proc.pid}`]).toString();
      assert.ok(found.trim().split('\n').map(Number).includes(mpvPid), `mpv ${mpvPid} not found by its pipe name: ${found}`);
      process.kill(mpvPid, 'SIGKILL');
      await host.waitLog(/\[pipe\] read closed/, 10000);
      await host.waitLog(/\[start\] mpv s-a oprit neașteptat; repornire/, 10000);
      const spawned = () => [...host.log().matchAll(/\[start\] mpv spawned pid=(\d+)/g)].map((m) => Number(m[1]));
      const until = Date.now() + 10000;
      while (spawned().length < 2 && Date.now() < until) await sleep(100);
      assert.equal(spawned().length, 2, 'mpv was not started again');
      assert.notEqual(spawned()[1], mpvPid);
      // Nothing was playing when it died (the stream had been stopped): nothing is played again.
      assert.doesNotMatch(host.log(), /fluxul de dinainte redat din nou/);
      await host.waitLog(/\[pipe\] IPC connected/, 10000);
      gate('killed').open();
      const afterKill = await host.waitReport('main:afterKill', 20000);
      assert.deepEqual(afterKill.pause, { ok: true });
      assert.deepEqual(afterKill.setPaused, { ok: true });
      assert.deepEqual(afterKill.seek, { ok: true });
      assert.deepEqual(afterKill.volume, { ok: true });
      assert.deepEqual(afterKill.stats, { ok: { resolution: '', bitrate: '', net: '' } });
      assert.equal(afterKill.frame, true);
      assert.ok('ok' in afterKill.fullscreen, JSON.stringify(afterKill.fullscreen));
      assert.equal(host.proc.exitCode, null, 'the host ended with its mpv');
    });

    await t.test('the host log of the run holds the stream URL with its credentials masked', () => {
      const log = host.log();
      assert.match(log, /\[play\] live=false http:\/\/127\.0\.0\.1:\d+\/live\/\*\*\*\/\*\*\*\/1\.ts/);
      assert.doesNotMatch(log, /testuser/);
      assert.doesNotMatch(log, /s3cr3tpass/);
    });
  } finally {
    for (const g of gates.values()) g.open();
    gate('stop').open();
    gate('killed').open();
    await host.stop();
    // Whatever happened above, no mpv of this run outlives it.
    try {
      if (mpvPid && readFileSync(`/proc/${mpvPid}/cmdline`, 'utf8').includes(`orvenza-mpv-${host.proc.pid}`)) process.kill(mpvPid, 'SIGKILL');
    } catch {}
  }
});
