// Hostile stream and image URLs against the real executable under Xvfb, on the demo network: a
// channel that redirects to loopback, an HLS channel whose segment is on loopback, direct and
// scheme images aimed at loopback, and a channel redirecting to another public test host with DoH
// on. A loopback listener counts every connection it receives; it must receive none. The page
// drives native playback through mpvNative, as the player screen does.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, statSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { startXvfb, startHost, EXE, EXE_E2E } from './harness.mjs';

// The root side of the demo namespace's veth pair: a TEST-NET-3 address the guard treats as
// public, reachable from the player without touching the demo servers.
const PUBLIC_ADDR = '203.0.113.1';
const LISTS = 'http://lists.demo.test';

let x;
let work;
let media;
let png;
let loopback;
let loopbackPort;
const loopbackHits = [];
let hostile;
let hostilePort;
const hostileRequests = [];

function demoUp() {
  try {
    const names = execFileSync('ip', ['netns', 'list']).toString();
    return /\bovzdemo\b/.test(names) && readFileSync('/etc/hosts', 'utf8').includes('lists.demo.test');
  } catch {
    return false;
  }
}

before(async () => {
  if (!demoUp()) return;
  work = mkdtempSync(join(tmpdir(), 'ovz-stream-guard-'));
  const file = join(work, 'stream.ts');
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=25',
    '-t', '20', '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-g', '25', '-f', 'mpegts', file,
  ]);
  assert.ok(statSync(file).size > 50000, 'ffmpeg wrote no usable stream');
  media = readFileSync(file);
  execFileSync('convert', ['-size', '24x16', 'xc:#3366cc', join(work, 'logo.png')]);
  png = readFileSync(join(work, 'logo.png'));

  // Anything at all arriving on loopback is a leak.
  loopback = net.createServer((socket) => {
    loopbackHits.push(Date.now());
    socket.destroy();
  });
  await new Promise((r) => loopback.listen(0, '127.0.0.1', r));
  loopbackPort = loopback.address().port;

  hostile = http.createServer((req, res) => {
    hostileRequests.push({ url: req.url, host: req.headers.host });
    if (req.url === '/loop.m3u8') {
      const seg = `http://127.0.0.1:${loopbackPort}/seg`;
      res.writeHead(200, { 'Content-Type': 'application/vnd.apple.mpegurl' });
      res.end(`#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n${seg}0.ts\n#EXTINF:4.0,\n${seg}1.ts\n#EXT-X-ENDLIST\n`);
    } else if (req.url === '/stream.ts') {
      res.writeHead(200, { 'Content-Type': 'video/mp2t', 'Content-Length': media.length });
      res.end(media);
    } else if (req.url === '/logo.png') {
      res.writeHead(200, { 'Content-Type': 'image/png', 'Content-Length': png.length });
      res.end(png);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => hostile.listen(0, PUBLIC_ADDR, r));
  hostilePort = hostile.address().port;
  x = await startXvfb(1280, 800);
});

after(() => {
  loopback?.close();
  hostile?.closeAllConnections?.();
  hostile?.close();
  x?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

const probe = (channels, images) => `
whenLoaded(async () => {
  if (__label !== 'main') return;
  const v = document.createElement('video');
  v.style.cssText = 'position:fixed;left:40px;top:40px;width:320px;height:180px;z-index:2147483647;background:#000';
  document.body.appendChild(v);
  const events = [];
  window.mpvNative.onEvent((p) => events.push(p && p.type));

  // Images: a direct address is refused by the content security policy, the fetch scheme loads a
  // public one and refuses a loopback one.
  const imageResults = {};
  for (const [name, src] of Object.entries(${JSON.stringify(images)})) {
    imageResults[name] = await new Promise((res) => {
      const img = new Image();
      const t = setTimeout(() => res('timeout'), 8000);
      img.onload = () => { clearTimeout(t); res('loaded ' + img.naturalWidth + 'x' + img.naturalHeight); };
      img.onerror = () => { clearTimeout(t); res('error'); };
      img.src = src;
    });
  }
  report('images', imageResults);

  for (const c of ${JSON.stringify(channels)}) {
    if (c.doh !== undefined) await window.__OVZ__.invoke('doh_set', { id: c.doh });
    const mark = events.length;
    const accepted = await outcome(window.mpvNative.play(c.url, false));
    const t0 = Date.now();
    while (!events.slice(mark).some((e) => e === 'loaded' || e === 'error') && Date.now() - t0 < 30000) await sleep(100);
    let p1 = null, p2 = null;
    if (events.slice(mark).includes('loaded')) {
      p1 = await window.mpvNative.position();
      await sleep(1500);
      p2 = await window.mpvNative.position();
    }
    await window.mpvNative.stop();
    await sleep(800);
    report('channel:' + c.name, { accepted, events: events.slice(mark), p1, p2 });
  }
});`;

test('hostile stream and image URLs never reach loopback; a redirect to another public host plays with DoH on', async (t) => {
  if (!demoUp()) {
    t.skip('the demo environment is not up (bash tools/demo/up.sh)');
    return;
  }
  const loop = `http://127.0.0.1:${loopbackPort}`;
  const pub = `http://${PUBLIC_ADDR}:${hostilePort}`;
  const channels = [
    { name: 'redirect-to-loopback', url: `${LISTS}/redirect/1?to=${encodeURIComponent(loop + '/live/u/p/1.ts')}` },
    { name: 'hls-loopback-segment', url: `${pub}/loop.m3u8` },
    { name: 'redirect-to-public', url: `${LISTS}/redirect/1?to=${encodeURIComponent(pub + '/stream.ts')}`, doh: 1 },
  ];
  const images = {
    direct: `${loop}/logo.png`,
    schemeLoopback: `ovzfetch://localhost/?u=${encodeURIComponent(loop + '/logo.png')}`,
    schemePublic: `ovzfetch://localhost/?u=${encodeURIComponent(pub + '/logo.png')}`,
  };
  const host = await startHost({ display: x.display, script: probe(channels, images) });
  try {
    await t.test('images: the policy refuses a direct address, the fetch scheme serves a public PNG and refuses loopback', async () => {
      const r = await host.waitReport('main:images', 40000);
      assert.equal(r.direct, 'error');
      assert.equal(r.schemeLoopback, 'error');
      assert.equal(r.schemePublic, 'loaded 24x16');
    });

    await t.test('a channel redirecting to loopback fails without a connection to loopback', async () => {
      const r = await host.waitReport('main:channel:redirect-to-loopback', 60000);
      assert.deepEqual(r.accepted, { ok: true }, 'the first URL is public, so playback starts');
      assert.ok(r.events.includes('error') && !r.events.includes('loaded'), JSON.stringify(r));
      assert.match(host.log(), new RegExp(`\\[ssrf\\] redare respinsă pentru host intern: http://127\\.0\\.0\\.1:${loopbackPort}/live/\\*\\*\\*/\\*\\*\\*/1\\.ts`));
    });

    await t.test('an HLS channel whose segments are on loopback fails without a connection to loopback', async () => {
      const r = await host.waitReport('main:channel:hls-loopback-segment', 60000);
      assert.ok(!r.events.includes('loaded') || r.p2 === null || r.p2.position < 1, JSON.stringify(r));
      assert.ok(hostileRequests.some((q) => q.url === '/loop.m3u8'), 'the playlist itself was fetched');
      assert.match(host.log(), new RegExp(`\\[ssrf\\] redare respinsă pentru host intern: http://127\\.0\\.0\\.1:${loopbackPort}/seg0\\.ts`));
    });

    await t.test('a channel redirecting to another public host plays with DoH on, asked for by its own name', async () => {
      const r = await host.waitReport('main:channel:redirect-to-public', 90000);
      assert.ok(r.events.includes('loaded') && !r.events.includes('error'), JSON.stringify(r));
      assert.ok(r.p2.position > r.p1.position + 0.5, `position did not advance: ${JSON.stringify(r)}`);
      const streamHits = hostileRequests.filter((q) => q.url === '/stream.ts');
      assert.ok(streamHits.length > 0);
      for (const q of streamHits) assert.equal(q.host, `${PUBLIC_ADDR}:${hostilePort}`, 'the redirected request names its own host');
    });

    await t.test('the loopback listener received nothing at all', () => {
      assert.deepEqual(loopbackHits, []);
    });

    await t.test('after a first start the folders are private and the log is 0600 in a private folder', () => {
      const mode = (p) => (statSync(p).mode & 0o777).toString(8);
      assert.equal(mode(join(host.dir, 'config', 'com.orvenza.player')), '700', 'config folder (created 0755 beforehand) is tightened');
      assert.equal(mode(join(host.dir, 'data', 'com.orvenza.player')), '700');
      assert.equal(mode(dirname(host.logPath)), '700');
      assert.equal(mode(host.logPath), '600');
    });
  } finally {
    await host.stop();
  }
});

test('only the test build of the executable carries the page-script hook', () => {
  const strings = (file) => readFileSync(file).toString('latin1');
  assert.ok(!strings(EXE).includes('OVZ_TEST_INIT_SCRIPT'), 'the shipped executable must not read the test hook');
  assert.ok(strings(EXE_E2E).includes('OVZ_TEST_INIT_SCRIPT'));
});
