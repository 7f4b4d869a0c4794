// The real executable under Xvfb: the bridge inside the page, the command surface and its caller
// rules, the content security policy, the fetch scheme, and an idle host that does no work.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startXvfb, startHost, screenshot, cpuTicks, sleep } from './harness.mjs';

let x;
let server;
let serverUrl;

before(async () => {
  x = await startXvfb();
  server = http.createServer((req, res) => {
    if (req.url.startsWith('/hello')) {
      res.writeHead(201, { 'Content-Type': 'application/json', 'X-Remote': 'yes' });
      res.end(JSON.stringify({ hello: 'world', method: req.method }));
    } else {
      res.writeHead(404);
      res.end('nope');
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  serverUrl = `http://127.0.0.1:${server.address().port}/hello?x=1`;
});

after(() => {
  server?.close();
  x?.stop();
});

test('the page sees the bridge, commands answer with the caller rules, and the security policy holds', async () => {
  const script = `
whenLoaded(async () => {
  if (__label === 'main') {
    const r = {};
    r.appNative = typeof window.appNative === 'object' && window.appNative.available === true;
    r.mpvNative = typeof window.mpvNative === 'object' && typeof window.mpvNative.available === 'boolean';
    r.isControls = window.appNative.isControls;
    r.toggle1 = await outcome(window.appNative.toggleFullscreen());
    r.toggle2 = await outcome(window.appNative.toggleFullscreen());
    r.unknown = await outcome(window.__OVZ__.invoke('no_such_command', {}));
    r.missing = await outcome(window.__OVZ__.invoke('set_fullscreen', {}));
    r.mistyped = await outcome(window.__OVZ__.invoke('set_fullscreen', { on: 'yes' }));
    r.stillAnswers = await outcome(window.appNative.isFullscreen());
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.head.appendChild(s);
    await sleep(200);
    r.inlineRan = window.__inlineRan === true;
    // One log line holds at most 500 bytes: the error texts go in a report of their own.
    report('errors', { unknown: r.unknown, missing: r.missing, mistyped: r.mistyped });
    delete r.unknown; delete r.missing; delete r.mistyped;
    report('checks', r);
  } else if (__label === 'controls') {
    const r = {};
    r.isControls = window.appNative.isControls;
    r.isOsd = window.appNative.isOsd;
    r.osdShow = await outcome(window.appNative.osdShow(true));
    r.play = await outcome(window.__OVZ__.invoke('mpv_play', { url: 'http://203.0.113.9/x.ts', live: true }));
    r.mirror = await outcome(window.__OVZ__.emit('osd-oglinda', { html: '<b>forged</b>', focus: -1, scroll: [] }));
    r.seek = await outcome(window.__OVZ__.invoke('mpv_seek', { secs: 1, absolute: false }));
    report('checks', r);
  } else {
    const r = { isControls: window.appNative.isControls, isOsd: window.appNative.isOsd };
    r.netFetch = await outcome(window.__OVZ__.invoke('net_fetch', { url: 'http://example.com/' }));
    r.exit = await outcome(window.__OVZ__.invoke('app_exit', {}));
    r.rect = await outcome(window.__OVZ__.invoke('mpv_set_rect', { fx: 0, fy: 0, fw: 1, fh: 1, visible: true }));
    r.command = await outcome(window.__OVZ__.emit('player-cmd', { action: 'back' }));
    report('checks', r);
  }
});`;
  const host = await startHost({ display: x.display, script });
  try {
    const main = { ...(await host.waitReport('main:checks')), ...(await host.waitReport('main:errors')) };
    assert.equal(main.appNative, true);
    assert.equal(main.mpvNative, true);
    assert.equal(main.isControls, false);
    assert.deepEqual(main.toggle1, { ok: true });
    assert.deepEqual(main.toggle2, { ok: false });
    assert.match(main.unknown.err, /no_such_command/);
    assert.match(main.missing.err, /missing required key on/);
    assert.match(main.mistyped.err, /invalid type/);
    assert.deepEqual(main.stillAnswers, { ok: false });
    assert.equal(main.inlineRan, false, 'an inline script ran: the security policy is not in force');

    const controls = await host.waitReport('controls:checks');
    assert.equal(controls.isControls, true);
    assert.equal(controls.isOsd, false);
    // The floating windows may drive the playing stream and little else: the host refuses the
    // rest before any command runs or any window hears of it.
    const refused = { err: 'comandă indisponibilă din această fereastră' };
    assert.deepEqual(controls.osdShow, refused);
    assert.deepEqual(controls.play, refused);
    assert.deepEqual(controls.mirror, refused);
    assert.deepEqual(controls.seek, { ok: true });

    const osd = await host.waitReport('osd:checks');
    assert.equal(osd.isControls, true);
    assert.equal(osd.isOsd, true);
    assert.deepEqual(osd.netFetch, refused);
    assert.deepEqual(osd.exit, refused);
    assert.deepEqual(osd.rect, refused);
    assert.deepEqual(osd.command, refused);

    await sleep(500);
    screenshot(x.display, 'main-window');
    assert.equal(host.proc.exitCode, null, 'the host stopped');
  } finally {
    await host.stop();
  }
});

test('a page fetch through the ovzfetch scheme reaches the remote server with CORS, preflight and 599', async () => {
  const script = `
whenLoaded(async () => {
  if (__label !== 'main') return;
  const base = 'ovzfetch://localhost/';
  const r = {};
  r.allow = await outcome(window.appNative.setAllowedHost('127.0.0.1'));
  const res = await fetch(base + '?u=' + encodeURIComponent(${JSON.stringify('URL')}) + '&t=5000');
  r.status = res.status;
  r.body = await res.text();
  r.type = res.headers.get('content-type');
  const pre = await fetch(base + '?u=' + encodeURIComponent(${JSON.stringify('URL')}), {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-App-Key': 'k' }, body: '{}' });
  r.postStatus = pre.status;
  r.postBody = await pre.text();
  const missing = await fetch(base + '?t=100');
  r.missingStatus = missing.status;
  r.missingBody = await missing.text();
  report('fetch', r);
});`;
  const host = await startHost({ display: x.display, script: script.replaceAll('"URL"', JSON.stringify(serverUrl)) });
  try {
    const r = await host.waitReport('main:fetch');
    assert.deepEqual(r.allow, { ok: null });
    assert.equal(r.status, 201);
    assert.deepEqual(JSON.parse(r.body), { hello: 'world', method: 'GET' });
    // ovz://localhost reading ovzfetch://localhost is a cross-origin read: it succeeds only when
    // the scheme answered with its CORS headers.
    assert.equal(r.type, 'text/plain; charset=utf-8');
    assert.equal(r.postStatus, 201, 'a POST with custom headers (preflighted) did not get through');
    assert.equal(JSON.parse(r.postBody).method, 'POST');
    assert.equal(r.missingStatus, 599);
    assert.match(r.missingBody, /lipseste parametrul u/);
    assert.match(host.log(), /\[punte\]/);
  } finally {
    await host.stop();
  }
});

test('with no playback the host process does no periodic work', async () => {
  // The page's own animations (the focus ring runs for ever) are painted by the host's UI thread;
  // they are the page's cost, not the host's, so this run stills them to see the host alone.
  const script = `
const still = document.createElement('style');
still.textContent = '*,*::before,*::after{animation:none!important;transition:none!important}';
document.addEventListener('DOMContentLoaded', () => document.head.appendChild(still));`;
  const host = await startHost({ display: x.display, script });
  try {
    await host.waitLog(/pornire: /, 30000);
    await sleep(4000);
    const t0 = cpuTicks(host.proc.pid);
    await sleep(5000);
    const used = cpuTicks(host.proc.pid) - t0;
    // 5 s at 100 ticks per second: 10 ticks is 2 % of one core, far above an idle loop's zero.
    assert.ok(used <= 10, `the idle host used ${used} ticks of CPU in 5 s`);
  } finally {
    await host.stop();
  }
});
