// The two windows over mpv's picture in the real executable under Xvfb, with the real mpv and the
// demo panel: the OSD window mirrors the player's layer (the channel name and the live band over
// the picture), hides when only the video slot is left, takes a right click as Back; the controls
// bar shows on mouse movement over the picture and its volume slider sets mpv's volume. The
// channel played is the demo panel's one whose name is markup with an inline handler: every window
// must show it as text and run none of it.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import { startXvfb, startCompositor, startHost, screenshot, keys, sleep, DEMO_ENV } from './harness.mjs';
import { DEMO_PANEL_LINE, ensureDemo, givePlaylist } from '../../../tools/demo/client.mjs';

// OVZ_E2E_PANEL points the test at another instance of the demo panel (one started on other ports).
const PANEL = process.env.OVZ_E2E_PANEL || 'http://panel.demo.test';
const XSS_NAME = '<img src=x onerror=document.title=1>Demo XSS';

// Each window reports what it shows whenever that changes. A payload that ran would set the
// window's document title to "1"; every report carries the title.
const PROBE = `
const rectOf = (el) => {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return r.width > 0 && r.height > 0 ? [r.left, r.top, r.width, r.height] : null;
};
const byText = (sel, text) => Array.from(document.querySelectorAll(sel)).find((e) => e.textContent.includes(text));
const handlers = (root) => root ? Array.from(root.querySelectorAll('*')).filter((e) => Array.from(e.attributes).some((a) => /^on/i.test(a.name))).length : 0;
function watch(name, read) {
  let last = '';
  setInterval(() => {
    const state = read();
    state.docTitle = document.title;
    state.vis = document.visibilityState;
    const text = JSON.stringify(state);
    if (text !== last) { last = text; report(name, state); }
  }, 100);
}
if (__label === 'main') whenLoaded(async () => watch('state', () => {
  const screen = document.querySelector('[data-screen]');
  return {
    screen: screen ? screen.getAttribute('data-screen') : null,
    focus: document.activeElement ? document.activeElement.getAttribute('data-sn-id') : null,
    mac: document.querySelector('[data-ident="mac"]')?.textContent ?? null,
    key: document.querySelector('[data-ident="key"]')?.textContent ?? null,
    vw: window.innerWidth,
    player: !!document.querySelector('[data-player-layer]'),
    band: document.querySelector('[data-player-layer] .live-band__title')?.textContent ?? null,
    status: !!document.querySelector('[data-player-layer] .pl-status'),
    group: rectOf(byText('[data-sn-panou="grupe"] [data-sn]', 'Copii')),
    row: rectOf(byText('[data-ch]', 'Demo XSS')),
  };
}));
if (__label === 'osd') whenLoaded(async () => watch('state', () => {
  const mirror = document.querySelector('.osd-mirror');
  return {
    mirrored: !!(mirror && mirror.firstElementChild),
    band: mirror?.querySelector('.live-band__title')?.textContent ?? null,
    bandRect: rectOf(mirror?.querySelector('.live-band')),
    vw: window.innerWidth,
    images: mirror ? mirror.querySelectorAll('img').length : 0,
    strip: !!mirror?.querySelector('[data-strip-card]'),
    handlers: handlers(mirror),
  };
}));
if (__label === 'controls') whenLoaded(async () => watch('state', () => {
  const slider = document.querySelector('.ctl-volume');
  return {
    title: document.querySelector('.ctl-title')?.textContent ?? null,
    slider: rectOf(slider),
    volume: slider ? Number(slider.value) : null,
    vw: window.innerWidth,
  };
}));`;

let x;
let host;
let compositor;

before(async () => {
  await ensureDemo();
  const streams = await (await fetch(`${PANEL}/player_api.php?username=demo&password=demo&action=get_live_streams`)).json();
  assert.ok(
    streams.some((s) => s.name === XSS_NAME),
    'the demo panel predates its markup-named channel: restart it with tools/demo/up.sh --restart',
  );
  x = await startXvfb(1920, 1080);
  compositor = await startCompositor(x.display);
});

after(async () => {
  await host?.stop();
  compositor?.stop();
  x?.stop();
});

function reportsOf(label) {
  return host.reports().filter((r) => r.label === label).map((r) => r.value);
}

// Per label, the index just past the last report waitFor answered.
const seenUpTo = {};
const past = (label) => seenUpTo[label] ?? 0;

/** The first report of `label`, from index `from` on, that satisfies `pred`. */
async function waitFor(label, pred, timeoutMs = 20000, from = 0) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const at = reportsOf(label).slice(from).findIndex(pred);
    if (at >= 0) {
      seenUpTo[label] = from + at + 1;
      return reportsOf(label)[from + at];
    }
    if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
    await sleep(100);
  }
  const seen = reportsOf(label).map((v) => JSON.stringify(v));
  throw new Error(`no ${label} report as expected within ${timeoutMs} ms; reports:\n${seen.slice(-15).join('\n')}`);
}
const latest = (label) => reportsOf(label).at(-1);
const count = (label) => reportsOf(label).length;

function xdo(...args) {
  return execFileSync('xdotool', args.map(String), { env: { ...process.env, DISPLAY: x.display }, encoding: 'utf8' });
}

/** Screen geometry of the main window: its origin and its scale from page pixels. */
function mainWindow(vw) {
  const id = xdo('search', '--onlyvisible', '--name', '^Orvenza Player$').trim().split('\n')[0];
  const geo = xdo('getwindowgeometry', id);
  const [, px, py] = /Position: (-?\d+),(-?\d+)/.exec(geo);
  const [, w] = /Geometry: (\d+)x(\d+)/.exec(geo);
  return { x: Number(px), y: Number(py), scale: Number(w) / vw };
}

/** Screen origin of the shown controls bar: the visible untitled window as wide as its page. */
function barWindow(vw) {
  for (const id of xdo('search', '--onlyvisible', '--name', '^$').trim().split('\n').filter(Boolean)) {
    const g = xdo('getwindowgeometry', id);
    const pos = /Position: (-?\d+),(-?\d+)/.exec(g);
    const size = /Geometry: (\d+)x(\d+)/.exec(g);
    if (pos && size && Math.abs(Number(size[1]) - vw) <= 1 && Number(size[2]) <= 140) return { x: Number(pos[1]), y: Number(pos[2]), scale: 1 };
  }
  return null;
}

/** Screen point of the middle of a page rectangle [left, top, width, height]. */
function centre(win, rect, fx = 0.5, fy = 0.5) {
  return [Math.round(win.x + (rect[0] + rect[2] * fx) * win.scale), Math.round(win.y + (rect[1] + rect[3] * fy) * win.scale)];
}

/** Asks mpv itself, over its IPC socket, for a property. */
async function mpvProperty(name) {
  const m = /\[start\][^\n]* pipe=(\S+)/.exec(host.log());
  assert.ok(m, 'no mpv pipe in the host log');
  return new Promise((resolve, reject) => {
    const sock = net.connect(m[1]);
    let buf = '';
    const timer = setTimeout(() => {
      sock.destroy();
      reject(new Error('mpv did not answer'));
    }, 3000);
    sock.on('connect', () => sock.write(JSON.stringify({ command: ['get_property', name], request_id: 4242 }) + '\n'));
    sock.on('data', (d) => {
      buf += d.toString();
      for (const line of buf.split('\n')) {
        try {
          const msg = JSON.parse(line);
          if (msg.request_id === 4242) {
            clearTimeout(timer);
            sock.end();
            resolve(msg.data);
            return;
          }
        } catch {}
      }
    });
    sock.on('error', reject);
  });
}

async function waitMpv(name, pred, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  let value;
  while (Date.now() < until) {
    value = await mpvProperty(name).catch(() => undefined);
    if (pred(value)) return value;
    await sleep(200);
  }
  throw new Error(`mpv ${name} stayed ${JSON.stringify(value)}`);
}

test('the OSD mirror and the controls bar over the live picture, with a markup-named channel', async () => {
  host = await startHost({ display: x.display, script: PROBE, env: DEMO_ENV });

  // A device of its own with the demo panel's account: the home screen, then Live TV.
  const gate = await waitFor('main:state', (s) => s.mac && s.key, 30000);
  await givePlaylist(gate.mac, gate.key, { ...DEMO_PANEL_LINE, server: PANEL });
  let s = await waitFor('main:state', (st) => st.screen === 'home' && st.focus, 30000);
  if (!/^home-(live|movies|series)$/.test(s.focus)) {
    keys(x.display, 'Down');
    s = await waitFor('main:state', (st) => st.focus !== s.focus, 5000, count('main:state') - 1);
  }
  for (let i = 0; i < 3 && s.focus !== 'home-live'; i++) {
    const from = count('main:state');
    keys(x.display, 'Left');
    s = await waitFor('main:state', () => true, 5000, from);
  }
  assert.equal(s.focus, 'home-live');
  keys(x.display, 'Return');

  // The group holding the channel, then the channel itself, with the mouse.
  s = await waitFor('main:state', (st) => st.screen === 'live' && st.group, 30000);
  let win = mainWindow(s.vw);
  xdo('mousemove', ...centre(win, s.group), 'click', 1);
  s = await waitFor('main:state', (st) => st.row, 15000);
  xdo('mousemove', ...centre(win, s.row), 'click', '--repeat', 2, '--delay', 80, 1);

  // Playing: the band's title over the picture is the name as text, in the main window and in
  // the OSD window, which is shown.
  s = await waitFor('main:state', (st) => st.player && st.band !== null, 15000);
  // The display-title rule tidies the name, but its markup stays visible text.
  assert.match(s.band, /^<img src.*>Demo XSS$/);
  // The mirror is laid out as the main window's layer once the window is over the picture: the
  // same page width, the band as wide.
  const osd = await waitFor('osd:state', (o) => o.vis === 'visible' && o.band !== null && o.vw === s.vw, 15000);
  assert.equal(osd.band, s.band);
  assert.equal(osd.handlers, 0);
  assert.ok(osd.bandRect && Math.abs(osd.bandRect[2] - s.vw) <= 2, `band ${JSON.stringify(osd.bandRect)} in a page ${osd.vw} wide`);
  // The picture is up once mpv plays and the page has dropped its loading line.
  await waitMpv('playback-time', (v) => typeof v === 'number' && v > 0.5, 15000);
  await waitFor('main:state', (st) => st.player && !st.status, 10000);
  await sleep(500);
  screenshot(x.display, 'osd-1-live-band-over-picture');

  // Without input the band hides (6 s for live); the layer is then only the video slot and the
  // OSD window hides.
  await waitFor('osd:state', (o) => o.vis === 'hidden' && !o.mirrored, 12000, past('osd:state'));
  // The main window hides its band at the same moment; its state is read every 100 ms, so its
  // report may come just after the OSD window's.
  await waitFor('main:state', (st) => st.band === null, 2000, past('main:state'));
  await sleep(300);
  screenshot(x.display, 'osd-2-picture-alone');

  // The mouse over the picture shows the bar, which hides 4 s after the mouse stops.
  const barFrom = count('controls:state');
  win = mainWindow(s.vw);
  const middle = centre(win, [0, 0, s.vw, (s.vw * 9) / 16], 0.5, 0.5);
  xdo('mousemove', middle[0] - 40, middle[1]);
  await sleep(150);
  xdo('mousemove', middle[0], middle[1]);
  const bar = await waitFor('controls:state', (c) => c.vis === 'visible' && c.title !== null, 5000, barFrom);
  const shownAt = Date.now();
  assert.equal(bar.title, s.band);
  screenshot(x.display, 'osd-3-controls-bar');
  await waitFor('controls:state', (c) => c.vis === 'hidden', 8000, count('controls:state') - 1);
  const shownFor = Date.now() - shownAt;
  assert.ok(shownFor > 3000 && shownFor < 6500, `bar shown for ${shownFor} ms`);

  // The bar's volume slider sets mpv's volume: a click at a quarter of the slider.
  xdo('mousemove', middle[0] - 20, middle[1]);
  const again = await waitFor('controls:state', (c) => c.vis === 'visible' && c.slider, 5000, count('controls:state') - 1);
  const barGeo = barWindow(again.vw);
  assert.ok(barGeo, 'the bar window was not found on screen');
  xdo('mousemove', ...centre(barGeo, again.slider, 0.25, 0.5), 'click', 1);
  await waitFor('controls:state', (c) => c.volume !== null && c.volume < 50, 5000, count('controls:state') - 1);
  const volume = await waitMpv('volume', (v) => typeof v === 'number' && v < 50);
  assert.ok(volume > 10 && volume < 40, `mpv volume ${volume}`);

  // With the mouse gone from the video area the bar hides again.
  xdo('mousemove', 5, 5);
  await waitFor('controls:state', (c) => c.vis === 'hidden', 8000, count('controls:state') - 1);

  // A right click over the mirrored layer is Back: with the channel strip open, it closes the strip.
  const stripFrom = count('osd:state');
  // Without a window manager the keyboard follows the pointer, which is off the window now: give
  // the main window the focus it has on a desktop.
  xdo('windowfocus', '--sync', xdo('search', '--onlyvisible', '--name', '^Orvenza Player$').trim().split('\n')[0]);
  keys(x.display, 'Return');
  await waitFor('osd:state', (o) => o.vis === 'visible' && o.strip, 10000, stripFrom);
  screenshot(x.display, 'osd-4-channel-strip-over-picture');
  xdo('mousemove', middle[0], middle[1], 'click', 3);
  await waitFor('osd:state', (o) => !o.strip, 5000, count('osd:state') - 1);
  assert.ok(latest('main:state').player, 'the first right click left the player');

  // Over the bare picture (the OSD window hidden again) a right click reaches mpv's window and is
  // Back too: the player closes and mpv stops.
  await waitFor('osd:state', (o) => o.vis === 'hidden' && !o.mirrored, 12000, count('osd:state') - 1);
  xdo('mousemove', middle[0] + 30, middle[1], 'click', 3);
  await waitFor('main:state', (st) => !st.player && st.screen === 'live', 10000, count('main:state') - 1);
  await waitMpv('idle-active', (v) => v === true, 10000);
  await waitFor('osd:state', (o) => o.vis === 'hidden' && !o.mirrored, 5000, count('osd:state') - 1);

  // Nothing of the name ever ran, in any of the three windows.
  for (const label of ['main:state', 'osd:state', 'controls:state']) {
    assert.ok(reportsOf(label).length > 0, `no reports from ${label}`);
    assert.ok(reportsOf(label).every((r) => r.docTitle !== '1'), `script ran in ${label}`);
  }
  assert.ok(reportsOf('osd:state').every((r) => r.handlers === 0));
  assert.equal(host.proc.exitCode, null, 'the host quit');
});
