// Hostile stream and image URLs against the real executable under Xvfb, on the demo network. A
// hostile M3U line is added to the device and its channels are played from the live browser by key
// presses, as a user would: a channel that redirects to loopback, an HLS channel whose segment is
// on loopback, a channel redirecting to another public test host with DoH on, and RTSP channels
// (one plain, one redirected to loopback, one redirected to a public address). Images aimed at
// loopback, direct and through the fetch scheme, are tried by the page. A loopback listener counts
// every connection it receives; it must receive none.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, statSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { startXvfb, startHost, screenshot, keys, sleep, vendor, EXE, EXE_E2E, DEMO_ENV, focusMainWindow } from './harness.mjs';
import { startRtspServer } from './rtsp-server.mjs';

// The root side of the demo namespace's veth pair: a TEST-NET-3 address the guard treats as
// public, reachable from the player without touching the demo servers.
const PUBLIC_ADDR = '203.0.113.1';
const LISTS = 'http://lists.demo.test';
const RTMP_PORT = 19350;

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
let hostileList = '';
let secure;
let securePort;
const secureRequests = [];
let rtsp;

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
    } else if (req.url === '/hostile.m3u') {
      res.writeHead(200, { 'Content-Type': 'audio/x-mpegurl' });
      res.end(hostileList);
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

  // The same stream over HTTPS, and an HTTPS redirect to loopback: mpv reaches these through a
  // CONNECT tunnel of the playback proxy, whose target is judged like any other hop.
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=hostile.test',
    '-keyout', join(work, 'tls.key'), '-out', join(work, 'tls.crt')], { stdio: 'ignore' });
  secure = https.createServer({ key: readFileSync(join(work, 'tls.key')), cert: readFileSync(join(work, 'tls.crt')) }, (req, res) => {
    secureRequests.push(req.url);
    if (req.url === '/to-loopback.ts') {
      res.writeHead(302, { Location: `https://127.0.0.1:${loopbackPort}/secret.ts` });
      res.end();
    } else if (req.url === '/stream.ts') {
      res.writeHead(200, { 'Content-Type': 'video/mp2t', 'Content-Length': media.length });
      res.end(media);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => secure.listen(0, PUBLIC_ADDR, r));
  securePort = secure.address().port;

  // RTSP on the same public address: mpv reaches it through the host's RTSP relay.
  rtsp = await startRtspServer({ address: PUBLIC_ADDR, media });
  rtsp.redirects['/to-loopback'] = `rtsp://127.0.0.1:${loopbackPort}/secret`;
  rtsp.redirects['/to-public'] = `rtsp://${PUBLIC_ADDR}:${rtsp.port}/stream`;
  x = await startXvfb(1280, 800);
});

after(() => {
  loopback?.close();
  hostile?.closeAllConnections?.();
  hostile?.close();
  secure?.closeAllConnections?.();
  secure?.close();
  rtsp?.close();
  x?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

// The page tries the images once; the main window then reports what it shows whenever that
// changes: the screen, the focused element and its text, the player's band and error layer, and
// whether mpv plays (its position). When the focus reaches the channel named in `dohOn`, DoH is
// switched on through the host's own command (what the secure-DNS setting does) before Enter.
const probe = (images, dohOn) => `
if (__label === 'main') whenLoaded(async () => {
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

  let position = 0;
  let dohSet = false;
  setInterval(async () => {
    const p = await outcome(window.mpvNative.position());
    position = p.ok ? p.ok.position : 0;
  }, 250);
  let last = '';
  setInterval(async () => {
    const screen = document.querySelector('[data-screen]');
    const el = document.activeElement;
    const focusText = el && el.getAttribute('data-sn-id') ? el.textContent.trim() : '';
    if (!dohSet && focusText.includes(${JSON.stringify(dohOn)})) {
      dohSet = true;
      await window.__OVZ__.invoke('doh_set', { id: 1 });
      report('doh', 1);
    }
    const state = {
      screen: screen ? screen.getAttribute('data-screen') : null,
      focus: el ? el.getAttribute('data-sn-id') : null,
      focusText,
      player: !!document.querySelector('.pl-layer'),
      band: document.querySelector('.live-band__title')?.textContent ?? null,
      error: !!document.querySelector('.pl-error'),
      playing: position > 0,
      mac: document.querySelector('[data-ident="mac"]')?.textContent ?? null,
      key: document.querySelector('[data-ident="key"]')?.textContent ?? null,
    };
    const text = JSON.stringify(state);
    if (text !== last) { last = text; report('state', state); }
  }, 100);
});`;

test('a hostile M3U line played from the live browser never reaches loopback; a redirect to another public host plays with DoH on', async (t) => {
  if (!demoUp()) {
    t.skip('the demo environment is not up (bash tools/demo/up.sh)');
    return;
  }
  const loop = `http://127.0.0.1:${loopbackPort}`;
  const pub = `http://${PUBLIC_ADDR}:${hostilePort}`;
  const channels = [
    { name: 'Redirect to loopback', url: `${LISTS}/redirect/1?to=${encodeURIComponent(loop + '/live/u/p/1.ts')}` },
    { name: 'HLS loopback segment', url: `${pub}/loop.m3u8` },
    { name: 'HTTPS redirect to loopback', url: `https://${PUBLIC_ADDR}:${securePort}/to-loopback.ts` },
    { name: 'HTTPS stream', url: `https://${PUBLIC_ADDR}:${securePort}/stream.ts` },
    { name: 'Redirect to public', url: `${LISTS}/redirect/1?to=${encodeURIComponent(pub + '/stream.ts')}` },
    { name: 'RTSP stream', url: `rtsp://${PUBLIC_ADDR}:${rtsp.port}/stream` },
    { name: 'RTSP to loopback', url: `rtsp://${PUBLIC_ADDR}:${rtsp.port}/to-loopback` },
    { name: 'RTSP to public', url: `rtsp://${PUBLIC_ADDR}:${rtsp.port}/to-public` },
    { name: 'RTMP stream', url: `rtmp://${PUBLIC_ADDR}:${RTMP_PORT}/live/stream` },
  ];
  hostileList = '#EXTM3U\n' + channels.map((c) => `#EXTINF:-1 group-title="Hostile",${c.name}\n${c.url}\n`).join('');
  const images = {
    direct: `${loop}/logo.png`,
    schemeLoopback: `ovzfetch://localhost/?u=${encodeURIComponent(loop + '/logo.png')}`,
    schemePublic: `ovzfetch://localhost/?u=${encodeURIComponent(pub + '/logo.png')}`,
  };
  const host = await startHost({ display: x.display, script: probe(images, 'Redirect to public'), env: DEMO_ENV });
  const states = () => host.reports().filter((r) => r.label === 'main:state').map((r) => r.value);
  const waitState = async (pred, timeoutMs = 20000) => {
    const until = Date.now() + timeoutMs;
    while (Date.now() < until) {
      const all = states();
      if (all.length && pred(all[all.length - 1])) return all[all.length - 1];
      if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
      await sleep(100);
    }
    throw new Error(`no such state within ${timeoutMs} ms; states:\n${states().slice(-12).map((v) => JSON.stringify(v)).join('\n')}`);
  };
  // Down from the focused channel until the named one has the focus.
  const focusChannel = async (name) => {
    for (let i = 0; i < 6; i++) {
      const s = await waitState(() => true);
      if (s.focusText.includes(name)) return;
      keys(x.display, 'Down');
      await sleep(400);
    }
    await waitState((s) => s.focusText.includes(name), 3000);
  };
  // Plays the named channel by Enter, waits for the outcome the player shows, then Back.
  const play = async (name, outcome) => {
    await focusChannel(name);
    const mark = states().length;
    keys(x.display, 'Return');
    await waitState((s) => s.player, 10000);
    const until = Date.now() + 60000;
    while (Date.now() < until && !states().slice(mark).some(outcome)) await sleep(200);
    const seen = states().slice(mark);
    screenshot(x.display, 'stream-guard-' + name.toLowerCase().replaceAll(' ', '-'));
    keys(x.display, 'BackSpace');
    await waitState((s) => s.screen === 'live' && !s.player, 15000);
    await sleep(800);
    return seen;
  };
  try {
    await t.test('images: the policy refuses a direct address, the fetch scheme serves a public PNG and refuses loopback', async () => {
      const r = await host.waitReport('main:images', 40000);
      assert.equal(r.direct, 'error');
      assert.equal(r.schemeLoopback, 'error');
      assert.equal(r.schemePublic, 'loaded 24x16');
    });

    // The hostile line becomes the device's playlist; home comes, then Live TV by keys.
    const add = await waitState((s) => s.screen === 'addlist' && s.mac && s.key, 30000);
    await vendor('POST', '/demo/devices', { mac: add.mac, demo: false });
    await vendor('POST', '/demo/playlists', { mac: add.mac, device_key: add.key, type: 'm3u', name: 'Hostile list', url: `${pub}/hostile.m3u` });
    await waitState((s) => s.screen === 'home' && s.focus, 20000);
    focusMainWindow(x.display);
    let s = await waitState(() => true);
    if (!/^home-(live|movies|series)$/.test(s.focus)) keys(x.display, 'Down');
    for (let i = 0; i < 4 && s.focus !== 'home-live'; i++) {
      await sleep(300);
      s = await waitState(() => true);
      if (s.focus !== 'home-live') keys(x.display, 'Left');
    }
    await waitState((st) => st.focus === 'home-live', 5000);
    keys(x.display, 'Return');
    await waitState((st) => st.screen === 'live' && /^grp-/.test(st.focus ?? ''), 20000);
    keys(x.display, 'Right');
    await waitState((st) => /^ch-/.test(st.focus ?? ''), 5000);
    assert.ok(hostileRequests.some((q) => q.url === '/hostile.m3u'), 'the list came from the hostile host');

    await t.test('a channel redirecting to loopback fails without a connection to loopback', async () => {
      const seen = await play('Redirect to loopback', (st) => st.error);
      assert.ok(seen.some((st) => st.error) && !seen.some((st) => st.playing), JSON.stringify(seen.slice(-3)));
      assert.match(host.log(), new RegExp(`\\[ssrf\\] redare respinsă pentru host intern: http://127\\.0\\.0\\.1:${loopbackPort}/live/\\*\\*\\*/\\*\\*\\*/1\\.ts`));
    });

    await t.test('an HLS channel whose segments are on loopback fails without a connection to loopback', async () => {
      const seen = await play('HLS loopback segment', (st) => st.error);
      assert.ok(!seen.some((st) => st.playing), JSON.stringify(seen.slice(-3)));
      assert.ok(hostileRequests.some((q) => q.url === '/loop.m3u8'), 'the playlist itself was fetched');
      assert.match(host.log(), new RegExp(`\\[ssrf\\] redare respinsă pentru host intern: http://127\\.0\\.0\\.1:${loopbackPort}/seg0\\.ts`));
    });

    await t.test('over HTTPS, a redirect to loopback is refused at the tunnel and a public stream plays through it', async () => {
      const refused = await play('HTTPS redirect to loopback', (st) => st.error);
      assert.ok(refused.some((st) => st.error) && !refused.some((st) => st.playing), JSON.stringify(refused.slice(-3)));
      assert.ok(secureRequests.includes('/to-loopback.ts'), 'the redirect came from inside the tunnel');
      assert.match(host.log(), new RegExp(`\\[ssrf\\] redare respinsă pentru host intern: (https://)?127\\.0\\.0\\.1:${loopbackPort}`));
      const played = await play('HTTPS stream', (st) => st.playing);
      assert.ok(played.some((st) => st.playing), JSON.stringify(played.slice(-3)));
      assert.ok(secureRequests.includes('/stream.ts'));
    });

    await t.test('a channel redirecting to another public host plays with DoH on, asked for by its own name', async () => {
      await focusChannel('Redirect to public');
      await host.waitReport('main:doh', 5000);
      const seen = await play('Redirect to public', (st) => st.playing);
      assert.ok(seen.some((st) => st.playing) && !seen.some((st) => st.error), JSON.stringify(seen.slice(-3)));
      const streamHits = hostileRequests.filter((q) => q.url === '/stream.ts');
      assert.ok(streamHits.length > 0);
      for (const q of streamHits) assert.equal(q.host, `${PUBLIC_ADDR}:${hostilePort}`, 'the redirected request names its own host');
    });

    await t.test('RTSP plays through the relay naming its own URL; a redirect to loopback is refused, one to a public address plays', async () => {
      const own = `rtsp://${PUBLIC_ADDR}:${rtsp.port}`;
      const played = await play('RTSP stream', (st) => st.playing);
      assert.ok(played.some((st) => st.playing) && !played.some((st) => st.error), JSON.stringify(played.slice(-3)));
      const uris = () => rtsp.requests.map((r) => `${r.method} ${r.uri}`);
      assert.ok(uris().includes(`DESCRIBE ${own}/stream`), uris().join('\n'));
      assert.ok(!uris().some((u) => u.includes('127.0.0.1')), 'the server never sees the relay address: ' + uris().join('\n'));

      const refused = await play('RTSP to loopback', (st) => st.error);
      assert.ok(refused.some((st) => st.error) && !refused.some((st) => st.playing), JSON.stringify(refused.slice(-3)));
      assert.match(host.log(), new RegExp(`\\[ssrf\\] redare respinsă pentru host intern: rtsp://127\\.0\\.0\\.1:${loopbackPort}/secret`));

      const before = rtsp.requests.length;
      const moved = await play('RTSP to public', (st) => st.playing);
      assert.ok(moved.some((st) => st.playing) && !moved.some((st) => st.error), JSON.stringify(moved.slice(-3)));
      const after = uris().slice(before);
      assert.ok(after.includes(`DESCRIBE ${own}/to-public`) && after.includes(`DESCRIBE ${own}/stream`), after.join('\n'));
    });

    await t.test('RTMP plays on the address the guard judged; mpv tunnels TLS (RTMPS) through the playback proxy', async () => {
      // ffmpeg serves one RTMP client from the clip, as long as the test needs it.
      const server = spawn('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-re', '-stream_loop', '-1', '-i', join(work, 'stream.ts'),
        '-c', 'copy', '-f', 'flv', '-listen', '1', `rtmp://${PUBLIC_ADDR}:${RTMP_PORT}/live/stream`], { stdio: 'ignore' });
      try {
        await sleep(1000);
        const played = await play('RTMP stream', (st) => st.playing);
        assert.ok(played.some((st) => st.playing) && !played.some((st) => st.error), JSON.stringify(played.slice(-3)));
      } finally {
        server.kill('SIGKILL');
      }
      const mpvPid = execFileSync('pgrep', ['-P', String(host.proc.pid), '-x', 'mpv']).toString().trim().split('\n')[0];
      const environ = readFileSync(`/proc/${mpvPid}/environ`, 'latin1').split('\0');
      // With the credentials of this run, which the proxy asks every client for.
      assert.ok(environ.some((e) => /^http_proxy=http:\/\/ovz:[0-9a-f]{32}@127\.0\.0\.1:\d+$/.test(e)), 'mpv runs with http_proxy naming the playback proxy');
      assert.ok(!environ.some((e) => /^no_proxy=/i.test(e)));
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
