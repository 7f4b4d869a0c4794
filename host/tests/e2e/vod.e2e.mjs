// Films and search in the real executable against the demo servers, by key presses: Movies, a film
// played by mpv for a while, Back, and the same film reopened resuming at its place (the host log shows
// mpv's seek after the second load without any key); then Search, where two typed letters show
// results.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { ROOT, startXvfb, startHost, screenshot, keys, sleep, vendor, ensureDemo, VENDOR, DEMO_ENV, mainStates, waitForState } from './harness.mjs';

/**
 * Key presses for the main window. Under Xvfb there is no window manager, and once mpv's video
 * window has been shown the keyboard focus is left on no window at all, so the main window is
 * given the focus before each press.
 */
function press(...names) {
  const env = { ...process.env, DISPLAY: x.display };
  // A window appearing meanwhile (mpv's video window at the start of a stream) can take the focus
  // between xdotool's request and its check: look again before giving up.
  for (let attempt = 1; ; attempt++) {
    try {
      execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvenza Player$', 'windowfocus', '--sync'], { env, timeout: 10000, stdio: ['ignore', 'ignore', 'pipe'] });
      break;
    } catch (e) {
      if (attempt === 3) throw new Error(`the main window would not take the keyboard focus: ${e.stderr?.toString().trim() || e.message}`);
      execFileSync('sleep', ['0.3']);
    }
  }
  keys(x.display, ...names);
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
  await ensureDemo();
  await vendor('DELETE', '/demo/faults');
  x = await startXvfb();
});

after(async () => {
  await host?.stop();
  x?.stop();
});

const states = () => mainStates(host);

const waitState = (pred, timeoutMs) => waitForState(host, pred, timeoutMs, 8);

const focusIs = (id, timeoutMs = 8000) => waitState((s) => s.focus === id, timeoutMs);

/** Presses `key` until the focus is on `id` (at most `max` presses). */
async function walkTo(key, id, max = 10) {
  for (let i = 0; i < max; i++) {
    const all = states();
    if (all[all.length - 1]?.focus === id) return;
    press(key);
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

  press('Right');
  await focusIs('home-movies');
  press('Return');
  await waitState((s) => s.screen === 'movies' && s.focus === 'pill-10', 15000);
  // Down reaches the posters once the category's films are drawn; before that it has nowhere to go.
  for (let i = 0; i < 20 && !/^poster-/.test(states().at(-1)?.focus ?? ''); i++) {
    if (states().at(-1)?.focus === 'pill-10') press('Down');
    await sleep(500);
  }
  await waitState((s) => /^poster-/.test(s.focus ?? ''));
  await walkTo('Left', 'poster-201');
  await sleep(400);
  screenshot(x.display, 'vod-1-movies');
  press('Return');
  await waitState((s) => s.details === 'movie' && s.focus === 'movie-play');
  await sleep(600);
  screenshot(x.display, 'vod-2-details');

  press('Return');
  // The log masks the credentials of the film's address.
  await host.waitLog(/\[play\] live=false http:\/\/panel\.demo\.test\/movie\/\*\*\*\/\*\*\*\/201\.mp4/, 15000);
  await host.waitLog(/"event":"playback-restart"/, 20000);
  // Played on for a while: the player stores the position every 10 s.
  await waitState((s) => s.resume.some((e) => e[0] === 'movie' && e[1] === '201' && e[2] > 12000), 40000);
  screenshot(x.display, 'vod-3-playing');
  press('BackSpace');
  const saved = await waitState((s) => s.details === 'movie' && s.resume.some((e) => e[0] === 'movie' && e[1] === '201'), 10000);
  const position = saved.resume.find((e) => e[1] === '201')[2];
  assert.ok(position > 12000 && position < 80000, `stored position ${position} ms`);

  // Reopened: no key after Enter, yet mpv seeks to the stored place.
  const before = host.log();
  await focusIs('movie-play');
  // At a user's pace: a replay of the same address within the bridge's deferred stop would keep
  // the running stream instead of loading it again.
  await sleep(1500);
  press('Return');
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
  press('BackSpace');
  await waitState((s) => s.details === 'movie');
  press('BackSpace');
  await waitState((s) => s.screen === 'movies' && s.details === null);
});

test('Search: two typed letters show results', async () => {
  // Back from a poster goes to the category pills first, then home.
  await waitState((s) => s.screen === 'movies' && /^poster-/.test(s.focus ?? ''));
  press('BackSpace');
  await waitState((s) => s.screen === 'movies' && s.focus === 'pill-10');
  press('BackSpace');
  await waitState((s) => s.screen === 'home');
  await waitState((s) => /^home-/.test(s.focus ?? ''));
  press('Up');
  await waitState((s) => /^home-/.test(s.focus ?? '') && !/^home-(live|movies|series)$/.test(s.focus));
  // The top bar: Right, and Left when Right runs out, until Search.
  for (const key of ['Right', 'Left']) {
    let previous = '';
    for (let i = 0; i < 9; i++) {
      const all = states();
      const f = all[all.length - 1]?.focus ?? '';
      if (f === 'home-search' || f === previous) break;
      previous = f;
      press(key);
      await sleep(250);
    }
    if (states().at(-1)?.focus === 'home-search') break;
  }
  await focusIs('home-search', 3000);
  press('Return');
  await waitState((s) => s.screen === 'search' && s.focus === 'search-field', 15000);
  press('d');
  await sleep(700);
  assert.deepEqual(states().at(-1).results, [], 'one letter searched');
  press('e');
  const found = await waitState((s) => s.results.length > 0, 8000);
  assert.equal(found.field, 'de');
  assert.ok(found.results.includes('l102'), `results: ${found.results}`);
  await sleep(400);
  screenshot(x.display, 'vod-5-search');
});
