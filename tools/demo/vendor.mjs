// Demo vendor service: the device API the player talks to (register, status, pair code, credits,
// health), the website where a user attaches playlists to a device, the vendor's demo list, and
// an admin surface for tests. State lives in .cache/vendor-state.json and survives restarts.
import http from 'node:http';
import https from 'node:https';
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { Faults, makeListener, log, readJson } from './lib/http.mjs';
import { cacheDir, mediaDir, settingsFile, demoDir } from './lib/paths.mjs';
import { demoList } from './lib/m3u.mjs';
import * as cat from './lib/catalog.mjs';
import * as releases from './lib/releases.mjs';

const NAME = 'vendor';
const stateFile = path.join(cacheDir, 'vendor-state.json');
const PAIR_SECS = 600;
const PAIR_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const DEMO_PLAYLIST_ID = 1;

// The demo list must live on the vendor's web host: that is how the player recognises it.
const webHost = () => process.env.OVZ_VENDOR_WEB_HOST || 'demo.test';
const appKey = JSON.parse(fs.readFileSync(settingsFile, 'utf8')).APP_KEY;

let state = load();

function empty() {
  return { version: 1, next_id: 100, devices: {}, pair_codes: {} };
}

function load() {
  try {
    const s = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
    if (s && s.version === 1 && s.devices && typeof s.devices === 'object') return { ...empty(), ...s };
    log(NAME, 'state file has an unknown shape; starting empty');
  } catch (err) {
    if (err.code !== 'ENOENT') log(NAME, `state file unreadable (${err.message}); starting empty`);
  }
  return empty();
}

function save() {
  fs.mkdirSync(cacheDir, { recursive: true });
  const tmp = `${stateFile}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, JSON.stringify(state, null, 1));
  fs.renameSync(tmp, stateFile);
}

class HttpError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}
const fail = (status, message) => { throw new HttpError(status, message); };

const MAC_RE = /^([0-9a-f]{2}:){5}[0-9a-f]{2}$/;
function normaliseMac(text) {
  const hex = String(text ?? '').trim().toLowerCase().replace(/[^0-9a-f]/g, '');
  return hex.length === 12 ? hex.match(/../g).join(':') : '';
}
function randomMac() {
  for (;;) {
    const mac = `02:7e:da:${[...crypto.randomBytes(3)].map((b) => b.toString(16).padStart(2, '0')).join(':')}`;
    if (!deviceByMac(mac)) return mac;
  }
}
const randomKey = () => String(crypto.randomInt(0, 1000000)).padStart(6, '0');

function deviceByMac(mac) {
  return Object.values(state.devices).find((d) => d.mac === mac);
}

function sameSecret(a, b) {
  const x = Buffer.from(String(a ?? ''));
  const y = Buffer.from(String(b ?? ''));
  return x.length === y.length && crypto.timingSafeEqual(x, y);
}

function demoPlaylist() {
  return { id: DEMO_PLAYLIST_ID, name: 'Demo', url: `http://${webHost()}/lists/demo.m3u`, type: 'm3u', protected: false };
}

function deviceData(d) {
  const own = d.playlists.map(({ id, name, url, type, protected: p }) => ({ id, name, url, type, protected: Boolean(p) }));
  return { mac: d.mac, device_key: d.device_key, name: d.name, playlists: d.demo === false ? own : [demoPlaylist(), ...own] };
}

const ok = (ctx, data, status = 200) => ctx.json({ success: true, data }, status);

// --- device API ------------------------------------------------------------------------------

function checkApp(ctx) {
  if (!sameSecret(ctx.header('x-app-key'), appKey)) fail(401, 'invalid app key');
  if (ctx.header('x-app-proto') !== '1') fail(400, 'unsupported protocol version');
}

function deviceFromHeaders(ctx, deviceId) {
  const d = state.devices[deviceId];
  if (!d) fail(404, 'device not registered');
  if (!sameSecret(ctx.header('x-device-key'), d.device_key)) fail(403, 'invalid device key');
  return d;
}

async function register(ctx) {
  const body = await readJson(ctx.req);
  const id = String(body.device_id ?? '');
  if (!/^[A-Za-z0-9._:-]{4,64}$/.test(id)) fail(400, 'invalid device_id');
  const now = new Date().toISOString();
  let d = state.devices[id];
  if (!d) {
    // The service keeps the device's own MAC and key when they are well formed and free, and
    // hands out fresh ones otherwise; the player adopts whatever comes back.
    let mac = normaliseMac(body.mac);
    if (!MAC_RE.test(mac) || deviceByMac(mac)) mac = randomMac();
    const key = /^\d{6}$/.test(String(body.device_key ?? '')) ? String(body.device_key) : randomKey();
    d = { device_id: id, mac, device_key: key, name: String(body.model || 'Dispozitiv').slice(0, 60), demo: true, playlists: [], created: now };
    state.devices[id] = d;
    log(NAME, `registered ${id} as ${mac}`);
  }
  d.model = String(body.model ?? '').slice(0, 60);
  d.app_version = String(body.app_version ?? '').slice(0, 20);
  d.last_seen = now;
  save();
  ok(ctx, deviceData(d));
}

function status(ctx) {
  const d = deviceFromHeaders(ctx, ctx.query.get('device_id') || '');
  d.last_seen = new Date().toISOString();
  if (ctx.query.get('app_version')) d.app_version = ctx.query.get('app_version').slice(0, 20);
  ok(ctx, deviceData(d));
}

function prunePairCodes() {
  const now = Date.now();
  for (const [code, p] of Object.entries(state.pair_codes)) if (p.expires <= now) delete state.pair_codes[code];
}

function pairCode(ctx) {
  const d = deviceFromHeaders(ctx, ctx.header('x-device-id') || '');
  prunePairCodes();
  let code;
  do {
    code = Array.from(crypto.randomBytes(8), (b) => PAIR_ALPHABET[b % PAIR_ALPHABET.length]).join('');
  } while (state.pair_codes[code]);
  state.pair_codes[code] = { device_id: d.device_id, expires: Date.now() + PAIR_SECS * 1000 };
  save();
  ok(ctx, { cod: code, expira_in: PAIR_SECS });
}

function credits(ctx) {
  deviceFromHeaders(ctx, ctx.header('x-device-id') || '');
  const q = ctx.query;
  const title = (q.get('title') || '').trim().toLowerCase();
  const tmdb = (q.get('tmdb_id') || '').trim();
  const list = q.get('type') === 'tv' ? cat.series : q.get('type') === 'movie' ? cat.films : [];
  // Titles marked `credits: false` are ones the service does not know.
  const item = list.find((x) => x.credits !== false && ((tmdb && x.tmdb === tmdb) || (title && x.name.toLowerCase() === title)));
  if (!item) return ok(ctx, { found: false });
  const host = `http://${ctx.header('host') || 'api.demo.test'}`;
  ok(ctx, {
    found: true,
    title: item.name,
    year: Number(item.year),
    overview: item.plot || `${item.name}: descriere completă de la serviciul demo.`,
    rating: Number(item.rating) || 6.8,
    backdrop: `${host}/images/backdrop-${item.id}.png`,
    crew: [{ role: 'Screenplay', name: 'Scenarist Demo' }, { role: 'Director', name: item.director || 'Regizor Demo' }],
    cast: [{ name: 'Ion Test', character: 'Narator' }],
  });
}

// --- website and admin -------------------------------------------------------------------------

function buildPlaylist(body) {
  const type = body.type === 'm3u' ? 'm3u' : body.type === 'xc' || body.type === 'xtream' ? 'xc' : fail(400, 'type must be "xc" or "m3u"');
  let url = String(body.url ?? '').trim();
  if (!url && type === 'xc') {
    let server = String(body.server ?? '').trim().replace(/\/+$/, '');
    if (server && !/^https?:\/\//i.test(server)) server = `http://${server}`;
    const user = String(body.username ?? '');
    if (!server || !user || (!body.password && !body.token)) fail(400, 'server, username and password are required');
    const secret = body.password ? `password=${encodeURIComponent(body.password)}` : `token=${encodeURIComponent(body.token)}`;
    url = `${server}/get.php?username=${encodeURIComponent(user)}&${secret}&type=m3u_plus&output=ts`;
  }
  let parsed;
  try { parsed = new URL(url); } catch { fail(400, 'invalid playlist URL'); }
  if (!/^https?:$/.test(parsed.protocol) || url.length > 2048) fail(400, 'the playlist URL must be http or https');
  const name = String(body.name ?? '').trim().slice(0, 80) || (type === 'xc' ? `Xtream ${parsed.hostname}` : `M3U ${parsed.hostname}`);
  return { id: state.next_id++, name, url, type, protected: Boolean(body.protected), added: new Date().toISOString() };
}

// A website visitor proves the device either with MAC and key, or with a live pair code (the QR
// code on the device's own screen).
function deviceForVisitor(body) {
  const code = String(body.code ?? '').trim().toUpperCase();
  if (code) {
    prunePairCodes();
    const p = state.pair_codes[code];
    if (!p || !state.devices[p.device_id]) fail(404, 'this pairing code has expired; scan the QR code again');
    return state.devices[p.device_id];
  }
  const d = deviceByMac(normaliseMac(body.mac));
  if (!d || !sameSecret(String(body.device_key ?? '').trim(), d.device_key)) fail(403, 'MAC address or device key is wrong');
  return d;
}

function deviceForAdmin(body) {
  const d = body.device_id ? state.devices[body.device_id] : deviceByMac(normaliseMac(body.mac));
  if (!d) fail(404, 'device not registered');
  if (body.device_key !== undefined && !sameSecret(String(body.device_key), d.device_key)) fail(403, 'invalid device key');
  return d;
}

function publicView(d) {
  return { mac: d.mac, name: d.name, playlists: deviceData(d).playlists };
}

function removePlaylist(d, id) {
  const before = d.playlists.length;
  d.playlists = d.playlists.filter((p) => p.id !== id);
  if (d.playlists.length === before) fail(404, 'no such playlist');
  save();
}

async function web(ctx) {
  const m = ctx.req.method;
  let r;
  if (ctx.path === '/web/session' && m === 'POST') return ok(ctx, publicView(deviceForVisitor(await readJson(ctx.req))));
  if ((r = /^\/web\/pair\/([A-Za-z0-9]{4,16})$/.exec(ctx.path)) && m === 'GET') {
    const d = deviceForVisitor({ code: r[1] });
    return ok(ctx, { mac: d.mac });
  }
  if (ctx.path === '/web/playlists' && m === 'POST') {
    const body = await readJson(ctx.req);
    const d = deviceForVisitor(body);
    const p = buildPlaylist(body);
    d.playlists.push(p);
    save();
    log(NAME, `playlist ${p.id} (${p.type}) added for ${d.mac} on the website`);
    return ok(ctx, publicView(d), 201);
  }
  if ((r = /^\/web\/playlists\/(\d+)$/.exec(ctx.path)) && m === 'DELETE') {
    const d = deviceForVisitor(await readJson(ctx.req));
    removePlaylist(d, Number(r[1]));
    return ok(ctx, publicView(d));
  }
  return false;
}

async function admin(ctx) {
  const m = ctx.req.method;
  let r;
  if (ctx.path === '/demo/state' && m === 'GET') return ctx.json(state);
  if (ctx.path === '/demo/reset' && m === 'POST') {
    state = empty();
    save();
    return ok(ctx, {});
  }
  if (ctx.path === '/demo/playlists' && m === 'POST') {
    const body = await readJson(ctx.req);
    const d = deviceForAdmin(body);
    const p = buildPlaylist(body);
    d.playlists.push(p);
    save();
    return ok(ctx, p, 201);
  }
  if ((r = /^\/demo\/playlists\/(\d+)$/.exec(ctx.path)) && m === 'DELETE') {
    const id = Number(r[1]);
    const d = Object.values(state.devices).find((x) => x.playlists.some((p) => p.id === id));
    if (!d) fail(404, 'no such playlist');
    removePlaylist(d, id);
    return ok(ctx, {});
  }
  if (ctx.path === '/demo/devices' && m === 'POST') {
    const body = await readJson(ctx.req);
    const d = deviceForAdmin({ device_id: body.device_id, mac: body.mac });
    if (typeof body.demo === 'boolean') d.demo = body.demo;
    if (typeof body.name === 'string') d.name = body.name.slice(0, 60);
    save();
    return ok(ctx, deviceData(d));
  }
  return false;
}

const siteFile = path.join(demoDir, 'site', 'index.html');

async function route(ctx) {
  const p = ctx.path;
  const m = ctx.req.method;
  try {
    if (p.startsWith('/api/v1/app/')) {
      const op = p.slice('/api/v1/app/'.length);
      if (op === 'health' && m === 'GET') {
        ok(ctx, { status: 'ok', time: new Date().toISOString() });
        return true;
      }
      checkApp(ctx);
      if (op === 'register' && m === 'POST') await register(ctx);
      else if (op === 'status' && m === 'GET') status(ctx);
      else if (op === 'pair/code' && m === 'POST') pairCode(ctx);
      else if (op === 'credits' && m === 'GET') credits(ctx);
      else fail(404, 'unknown operation');
      return true;
    }
    if (p.startsWith('/web/')) return (await web(ctx)) !== false;
    if (p.startsWith('/demo/releases')) return await releases.admin(ctx);
    if (p.startsWith('/demo/')) return (await admin(ctx)) !== false;
    if (p.startsWith('/desktop/')) return await releases.route(ctx);
  } catch (err) {
    if (!(err instanceof HttpError)) throw err;
    ctx.json({ success: false, error: err.message }, err.status);
    return true;
  }
  let r;
  if (p === '/' || p === '/index.html') ctx.file(siteFile, 'text/html; charset=utf-8');
  else if (p === '/lists/demo.m3u') ctx.text(200, demoList(), 'audio/x-mpegurl; charset=utf-8');
  else if ((r = /^\/images\/((?:logo|poster|backdrop)-\d+\.png)$/.exec(p))) ctx.file(path.join(mediaDir, 'img', r[1]), 'image/png');
  else return false;
  return true;
}

export function start(address) {
  const listener = makeListener(NAME, new Faults(), route);
  http.createServer(listener).listen(80, address, () => log(NAME, `listening on http://${address}/`));
  const tls = path.join(cacheDir, 'tls');
  try {
    const options = { key: fs.readFileSync(path.join(tls, 'server.key')), cert: fs.readFileSync(path.join(tls, 'server.crt')) };
    https.createServer(options, listener).listen(443, address, () => log(NAME, `listening on https://${address}/`));
  } catch (err) {
    log(NAME, `no TLS certificate (${err.message}); HTTPS is off`);
  }
}
