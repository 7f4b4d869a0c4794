// Films and search in the real executable against the demo servers, by key presses: Movies, a film
// played by mpv, skips forward, Back, and the same film reopened resuming at its place (the host log shows
// mpv's seek after the second load without any key); then Search, where two typed letters show
// results.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { ROOT, startXvfb, startHost, screenshot, keys, sleep } from './harness.mjs';

const VENDOR = 'http://api.demo.test';
const DEMO_ENV = { OVZ_SERVICE_BASE_URL: 'http://api.demo.test/', OVZ_VENDOR_WEB_HOST: 'demo.test' };

async function vendor(method, path, body) {
  const r = await fetch(VENDOR + path, {
    method,
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(5000),
  });
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${await r.text()}`);
  return r.json();
}

async function vendorUp() {
  try {
    return (await fetch(VENDOR + '/api/v1/app/health', { signal: AbortSignal.timeout(2000) })).ok;
  } catch {
    return false;
  }
}

// The main window reports what it shows whenever that changes: the screen, the focused element,
// the open details page, the search results and the stored continue-watching positions.
const PROBE = `
if (__label === 'main') whenLoaded(async () => {
  let last = '';
  setInterval(() => {
    const screen = document.querySelector('[data-screen]');
    let resume = [];
    try { resume = JSON.parse(localStorage.getItem('continue_watching') || '[]').map((e) => [e.kind, String(e.id), e.positionMs]); } catch {}
    const state = {
      screen: screen ? screen.getAttribute('data-screen') : null,
      focus: document.activeElement ? document.activeElement.getAttribute('data-sn-id') : null,
      details: document.querySelector('[data-details]:not([hidden])')?.getAttribute('data-details') ?? null,
      results: Array.from(document.querySelectorAll('[data-result]')).map((el) => el.getAttribute('data-result')),
      field: document.querySelector('[data-sn-id="search-field"]')?.value ?? null,
      resume,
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
  if (!(await vendorUp())) execFileSync('bash', [join(ROOT, 'tools/demo/up.sh')], { stdio: 'inherit' });
  await vendor('DELETE', '/demo/faults');
  x = await startXvfb();
});

after(async () => {
  await host?.stop();
  x?.stop();
});

const states = () => host.reports().filter((r) => r.label === 'main:state').map((r) => r.value);

async function waitState(pred, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const all = states();
    const s = all[all.length - 1];
    if (s && pred(s)) return s;
    if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
    await sleep(100);
  }
  throw new Error(`no such state within ${timeoutMs} ms; last states:\n${states().slice(-8).map((s) => JSON.stringify(s)).join('\n')}`);
}

const focusIs = (id, timeoutMs = 8000) => waitState((s) => s.focus === id, timeoutMs);

/** Presses `key` until the focus is on `id` (at most `max` presses). */
async function walkTo(key, id, max = 10) {
  for (let i = 0; i < max; i++) {
    const all = states();
    if (all[all.length - 1]?.focus === id) return;
    keys(x.display, key);
    await sleep(250);
  }
  await focusIs(id, 2000);
}

const seekEvents = (log) => (log.match(/\[pipe\] event: \{[^\n]*"event":"seek"/g) ?? []).length;

test('Movies: a film plays in mpv and, reopened, resumes at its place', async () => {
  host = await startHost({ display: x.display, script: PROBE, env: DEMO_ENV });
  const add = await waitState((s) => s.screen === 'addlist' && s.mac && s.key, 30000);
  await vendor('POST', '/demo/devices', { mac: add.mac, demo: false });
  await vendor('POST', '/demo/playlists', {
    mac: add.mac,
    device_key: add.key,
    type: 'xc',
    name: 'Demo panel',
    server: 'http://panel.demo.test',
    username: 'demo',
    password: 'demo',
  });
  await waitState((s) => s.screen === 'home' && s.focus === 'home-live', 20000);

  keys(x.display, 'Right');
  await focusIs('home-movies');
  keys(x.display, 'Return');
  await waitState((s) => s.screen === 'movies' && s.focus === 'pill-10', 15000);
  keys(x.display, 'Down');
  await waitState((s) => /^poster-/.test(s.focus ?? ''));
  await walkTo('Left', 'poster-201');
  await sleep(400);
  screenshot(x.display, 'vod-1-movies');
  keys(x.display, 'Return');
  await waitState((s) => s.details === 'movie' && s.focus === 'movie-play');
  await sleep(600);
  screenshot(x.display, 'vod-2-details');

  keys(x.display, 'Return');
  await host.waitLog(/\[play\] live=false http:\/\/panel\.demo\.test\/movie\/demo\/\*\*\*\/201\.mp4/, 15000);
  await host.waitLog(/"event":"playback-restart"/, 20000);
  // The controls bar: its 15-second skip pressed twice puts the 95 s film at about 35 to 40 %.
  const bar = states().at(-1)?.focus ?? '';
  if (!/^vod-/.test(bar)) keys(x.display, 'Up');
  await waitState((s) => /^vod-/.test(s.focus ?? ''), 8000);
  await walkTo('Right', 'vod-fwd');
  for (let i = 0; i < 2; i++) {
    keys(x.display, 'Return');
    await sleep(800);
  }
  assert.ok(seekEvents(host.log()) >= 1, 'mpv reported no seek for the skip button');
  await sleep(2000);
  screenshot(x.display, 'vod-3-playing');
  keys(x.display, 'BackSpace');
  const saved = await waitState((s) => s.details === 'movie' && s.resume.some((e) => e[0] === 'movie' && e[1] === '201'), 10000);
  const position = saved.resume.find((e) => e[1] === '201')[2];
  assert.ok(position > 20000 && position < 80000, `stored position ${position} ms`);

  // Reopened: no key after Enter, yet mpv seeks to the stored place.
  const before = host.log();
  await focusIs('movie-play');
  keys(x.display, 'Return');
  const until = Date.now() + 20000;
  let tail = '';
  while (Date.now() < until) {
    tail = host.log().slice(before.length);
    if (/\[play\] live=false [^\n]*201\.mp4/.test(tail) && seekEvents(tail) >= 1) break;
    await sleep(200);
  }
  assert.match(tail, /\[play\] live=false [^\n]*201\.mp4/, 'the film was not loaded again');
  assert.ok(seekEvents(tail) >= 1, `mpv did not seek after the second load; log since:\n${tail}`);
  await sleep(1500);
  screenshot(x.display, 'vod-4-resumed');
  keys(x.display, 'BackSpace');
  await waitState((s) => s.details === 'movie');
  keys(x.display, 'BackSpace');
  await waitState((s) => s.screen === 'movies' && s.details === null);
});

test('Search: two typed letters show results', async () => {
  keys(x.display, 'BackSpace');
  await waitState((s) => s.screen === 'home');
  await waitState((s) => /^home-/.test(s.focus ?? ''));
  keys(x.display, 'Up');
  await waitState((s) => /^home-/.test(s.focus ?? '') && !/^home-(live|movies|series)$/.test(s.focus));
  // The top bar: Right, and Left when Right runs out, until Search.
  for (const key of ['Right', 'Left']) {
    let previous = '';
    for (let i = 0; i < 9; i++) {
      const all = states();
      const f = all[all.length - 1]?.focus ?? '';
      if (f === 'home-search' || f === previous) break;
      previous = f;
      keys(x.display, key);
      await sleep(250);
    }
    if (states().at(-1)?.focus === 'home-search') break;
  }
  await focusIs('home-search', 3000);
  keys(x.display, 'Return');
  await waitState((s) => s.screen === 'search' && s.focus === 'search-field', 15000);
  keys(x.display, 'd');
  await sleep(700);
  assert.deepEqual(states().at(-1).results, [], 'one letter searched');
  keys(x.display, 'e');
  const found = await waitState((s) => s.results.length > 0, 8000);
  assert.equal(found.field, 'de');
  assert.ok(found.results.includes('l102'), `results: ${found.results}`);
  await sleep(400);
  screenshot(x.display, 'vod-5-search');
});
