// Demo release server for the desktop updater: release manifests and minisign-signed packages on
// the vendor web host, one scenario per path (/desktop/<scenario>/latest.json; /desktop/latest.json
// is "newer"). Packages are the .deb files put in .cache/releases/ (orvenza-player_<v>_amd64.deb);
// without one a small signed stand-in (not a package) is offered, so checks work from the start.
// The signing key is made once (release-key.mjs, run by up.sh) and kept in .cache/update/.
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';
import { cacheDir, demoDir } from './paths.mjs';
import { sleep, readBody } from './http.mjs';

export const releasesDir = path.join(cacheDir, 'releases');
export const keyDir = path.join(cacheDir, 'update');
const TARGET = 'linux-x86_64';
const PACKAGE_RE = /^orvenza-player_(\d+(?:\.\d+)*)_amd64\.deb$/;

const currentVersion = () => fs.readFileSync(path.resolve(demoDir, '..', '..', 'VERSION'), 'utf8').trim();

function compare(a, b) {
  const x = a.split('.').map(Number);
  const y = b.split('.').map(Number);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d) return d;
  }
  return 0;
}

function nextPatch(v) {
  const parts = v.split('.').map(Number);
  parts[parts.length - 1] += 1;
  return parts.join('.');
}

// ---- keys -----------------------------------------------------------------------------------

/** A minisign key pair: { keyId (8 bytes), privateKey (KeyObject), publicText, publicBase64 }. */
export function makeKeyPair() {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('ed25519');
  return fromParts(crypto.randomBytes(8), privateKey, publicKey);
}

function fromParts(keyId, privateKey, publicKey) {
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  // minisign shows the key id as the hex of a little-endian number.
  const idText = Buffer.from(keyId).reverse().toString('hex').toUpperCase();
  const publicText = `untrusted comment: minisign public key ${idText}\n${Buffer.concat([Buffer.from('Ed'), keyId, raw]).toString('base64')}\n`;
  return { keyId, privateKey, publicText, publicBase64: Buffer.from(publicText).toString('base64') };
}

/** The demo's release key from .cache/update/, made there when missing. */
export function releaseKey() {
  const file = path.join(keyDir, 'release-key.json');
  try {
    const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
    const privateKey = crypto.createPrivateKey(saved.private_pem);
    return fromParts(Buffer.from(saved.key_id, 'hex'), privateKey, crypto.createPublicKey(privateKey));
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
  }
  const pair = makeKeyPair();
  fs.mkdirSync(keyDir, { recursive: true, mode: 0o700 });
  const tmp = `${file}.${process.pid}.tmp`;
  fs.writeFileSync(tmp, JSON.stringify({ key_id: pair.keyId.toString('hex'), private_pem: pair.privateKey.export({ format: 'pem', type: 'pkcs8' }) }), { mode: 0o600 });
  fs.renameSync(tmp, file);
  fs.writeFileSync(path.join(keyDir, 'minisign.pub'), pair.publicText);
  // The value of OVZ_UPDATE_PUBKEY for a player that should trust these releases.
  fs.writeFileSync(path.join(keyDir, 'pubkey.b64'), pair.publicBase64 + '\n');
  return pair;
}

/** The minisign signature file text of `data` (prehashed "ED", or legacy "Ed"). */
export function signText(key, data, { name = 'file', legacy = false } = {}) {
  const message = legacy ? data : crypto.createHash('blake2b512').update(data).digest();
  const sig = crypto.sign(null, message, key.privateKey);
  const trusted = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${name}${legacy ? '' : '\thashed'}`;
  const global = crypto.sign(null, Buffer.concat([sig, Buffer.from(trusted)]), key.privateKey);
  return [
    'untrusted comment: signature from the Orvenza demo release key',
    Buffer.concat([Buffer.from(legacy ? 'Ed' : 'ED'), key.keyId, sig]).toString('base64'),
    `trusted comment: ${trusted}`,
    global.toString('base64'),
    '',
  ].join('\n');
}

// ---- packages -------------------------------------------------------------------------------

function packages() {
  let names = [];
  try { names = fs.readdirSync(releasesDir); } catch {}
  return names
    .map((name) => ({ name, m: PACKAGE_RE.exec(name) }))
    .filter((p) => p.m)
    .map((p) => ({ name: p.name, version: p.m[1], file: path.join(releasesDir, p.name) }))
    .sort((a, b) => compare(a.version, b.version));
}

// What the manifest offers: the package of `version` (or the newest one), else a stand-in.
function release(version) {
  const all = packages();
  const found = version ? all.find((p) => p.version === version) : all.at(-1);
  if (found) return { version: found.version, name: found.name, data: () => fs.readFileSync(found.file) };
  const v = version || nextPatch(currentVersion());
  const name = `orvenza-player_${v}_amd64.deb`;
  return { version: v, name, data: () => standIn(v) };
}

function standIn(version) {
  const text = `Orvenza Player ${version}: a stand-in for a release package (no .deb in tools/demo/.cache/releases).\n`;
  return Buffer.from(text.repeat(Math.ceil(65536 / text.length)).slice(0, 65536));
}

const signatures = new Map(); // name + size + mtime -> signature text
function signatureOf(key, rel, data) {
  const id = `${rel.name}|${data.length}|${crypto.createHash('sha256').update(data).digest('hex')}`;
  if (!signatures.has(id)) {
    if (signatures.size > 16) signatures.clear();
    signatures.set(id, signText(key, data, { name: rel.name }));
  }
  return signatures.get(id);
}

// ---- scenarios ------------------------------------------------------------------------------

let otherKey = null;
// /desktop/switch/latest.json answers as the scenario chosen with PUT /demo/releases/switch, so a
// running player can be walked through several scenarios.
let switched = { scenario: 'newer', version: '' };

const SCENARIOS = {
  newer: {},
  'no-notes': { notes: false },
  tampered: {},
  current: { version: 'current' },
  chunked: {},
  slow: {},
  missing: {},
  'wrong-key': {},
  'no-target': {},
  broken: {},
};

function manifest(ctx, scenario, version = '') {
  const key = releaseKey();
  const rel = release(SCENARIOS[scenario].version === 'current' ? currentVersion() : version || ctx.query.get('version') || '');
  const data = rel.data();
  let signature = signatureOf(key, rel, data);
  if (scenario === 'wrong-key') signature = signText((otherKey ??= makeKeyPair()), data, { name: rel.name });
  const host = ctx.header('host') || 'demo.test';
  const entry = { url: `https://${host}/desktop/${scenario}/${rel.name}`, signature: Buffer.from(signature).toString('base64') };
  const body = { version: rel.version, pub_date: new Date().toISOString() };
  if (SCENARIOS[scenario].notes !== false) body.notes = `Orvenza Player ${rel.version}: faster channel changes and fixes.`;
  body.platforms = scenario === 'no-target' ? { 'windows-x86_64': entry } : { [TARGET]: entry };
  if (scenario === 'broken') return ctx.send(200, JSON.stringify(body).slice(0, 40), 'application/json');
  ctx.json(body);
}

async function download(ctx, scenario, name) {
  if (scenario === 'missing') return ctx.text(404, 'no such release');
  const m = PACKAGE_RE.exec(name);
  if (!m) return ctx.text(404, 'not a release package');
  const rel = release(m[1]);
  if (rel.name !== name) return ctx.text(404, 'no such release');
  let data = rel.data();
  if (scenario === 'tampered') {
    data = Buffer.from(data);
    data[Math.floor(data.length / 2)] ^= 0xff;
  }
  const type = 'application/vnd.debian.binary-package';
  const paced = scenario === 'slow' || scenario === 'tampered';
  if (scenario !== 'chunked' && !paced) return ctx.send(200, data, type);
  // Chunked: no Content-Length, so the size is unknown to the client. Slow and tampered: announced,
  // and paced to about 2 s whatever the size, so the progress can be watched.
  const headers = { 'Content-Type': type, 'Cache-Control': 'no-store' };
  if (paced) headers['Content-Length'] = data.length;
  ctx.res.writeHead(200, headers);
  const pieces = 40;
  const size = Math.max(16384, Math.ceil(data.length / pieces));
  for (let at = 0; at < data.length; at += size) {
    if (ctx.res.destroyed) return;
    if (!ctx.res.write(data.subarray(at, at + size))) await new Promise((r) => ctx.res.once('drain', r));
    if (paced) await sleep(50);
  }
  ctx.res.end();
}

// ---- admin ----------------------------------------------------------------------------------

/**
 * /demo/releases for tests, wherever this server keeps its cache:
 *   PUT /demo/releases/<orvenza-player_<v>_amd64.deb>  (body: the package) publishes a package;
 *   GET /demo/releases  lists them;  DELETE /demo/releases/<name>  withdraws one;
 *   GET /demo/releases/key  the OVZ_UPDATE_PUBKEY value;  GET /demo/releases/ca  the demo CA (PEM);
 *   PUT /demo/releases/switch {scenario, [version]}  what /desktop/switch/latest.json answers as.
 */
export async function admin(ctx) {
  const p = ctx.path;
  const m = ctx.req.method;
  if (p === '/demo/releases' && m === 'GET') return ctx.json({ releases: packages().map(({ name, version }) => ({ name, version })) }), true;
  if (p === '/demo/releases/key' && m === 'GET') return ctx.text(200, releaseKey().publicBase64 + '\n'), true;
  if (p === '/demo/releases/switch' && (m === 'PUT' || m === 'POST')) {
    const { scenario, version = '' } = JSON.parse((await readBody(ctx.req)) || '{}');
    if (!SCENARIOS[scenario]) return ctx.json({ success: false, error: `unknown scenario ${scenario}` }, 400), true;
    if (version && !/^\d+(\.\d+)*$/.test(version)) return ctx.json({ success: false, error: 'bad version' }, 400), true;
    switched = { scenario, version };
    return ctx.json({ success: true, ...switched }), true;
  }
  if (p === '/demo/releases/ca' && m === 'GET') return ctx.file(path.join(cacheDir, 'tls', 'ca.crt'), 'application/x-pem-file'), true;
  const r = /^\/demo\/releases\/([^/]+)$/.exec(p);
  if (!r) return false;
  const name = r[1];
  if (!PACKAGE_RE.test(name)) return ctx.json({ success: false, error: 'the name must be orvenza-player_<version>_amd64.deb' }, 400), true;
  const file = path.join(releasesDir, name);
  if (m === 'DELETE') {
    fs.rmSync(file, { force: true });
    return ctx.json({ success: true }), true;
  }
  if (m !== 'PUT' && m !== 'POST') return false;
  fs.mkdirSync(releasesDir, { recursive: true });
  const tmp = `${file}.${process.pid}.tmp`;
  let size = 0;
  await new Promise((resolve, reject) => {
    const out = fs.createWriteStream(tmp);
    ctx.req.on('data', (chunk) => {
      size += chunk.length;
      if (size > 512 * 1024 * 1024) ctx.req.destroy(new Error('package too large'));
    });
    ctx.req.on('error', reject);
    out.on('error', reject);
    out.on('finish', resolve);
    ctx.req.pipe(out);
  });
  fs.renameSync(tmp, file);
  ctx.json({ success: true, name, size }, 201);
  return true;
}

/** Routes /desktop/...; answers false for other paths. */
export async function route(ctx) {
  const p = ctx.path;
  if (!p.startsWith('/desktop/')) return false;
  if (p === '/desktop/latest.json') {
    manifest(ctx, 'newer');
    return true;
  }
  const m = /^\/desktop\/([a-z-]+)\/(latest\.json|[^/]+)$/.exec(p);
  if (!m || (!SCENARIOS[m[1]] && m[1] !== 'switch')) return false;
  if (m[1] === 'switch' && m[2] === 'latest.json') manifest(ctx, switched.scenario, switched.version);
  else if (m[2] === 'latest.json') manifest(ctx, m[1]);
  else await download(ctx, m[1], m[2]);
  return true;
}
