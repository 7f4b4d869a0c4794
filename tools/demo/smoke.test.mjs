// Smoke test of the demo environment from the root namespace, as the player sees it.
// Run: node --test tools/demo/smoke.test.mjs (as root; brings the environment up when needed).
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { segment, media } from './lib/live.mjs';

const dir = path.dirname(fileURLToPath(import.meta.url));
const appKey = JSON.parse(fs.readFileSync(path.join(dir, '..', '..', 'settings.json'), 'utf8')).APP_KEY;
const VENDOR = 'http://api.demo.test';
const PANEL = 'http://panel.demo.test';

async function up() {
  try {
    return (await fetch(`${VENDOR}/api/v1/app/health`, { signal: AbortSignal.timeout(2000) })).ok;
  } catch {
    return false;
  }
}

before(async () => {
  if (!(await up())) execFileSync(path.join(dir, 'up.sh'), { stdio: 'inherit' });
  assert.ok(await up(), 'the vendor service answers after up.sh');
});

function service(pathname, { headers = {}, ...init } = {}) {
  return fetch(`${VENDOR}/${pathname}`, {
    ...init,
    headers: { 'Content-Type': 'application/json', 'X-App-Key': appKey, 'X-App-Proto': '1', ...headers },
  });
}

test('a new device registers, gets the demo list, and receives a playlist added for it', async (t) => {
  const device = { device_id: `ovz-${crypto.randomBytes(10).toString('hex')}`, mac: '02:7e:da:00:00:00', device_key: '007007' };
  const refused = await service('api/v1/app/register', { method: 'POST', headers: { 'X-App-Key': 'wrong' }, body: JSON.stringify(device) });
  assert.equal(refused.status, 401);

  const reg = await (await service('api/v1/app/register', {
    method: 'POST', body: JSON.stringify({ ...device, model: 'smoke', app_version: '0.0.0' }),
  })).json();
  assert.equal(reg.success, true);
  assert.equal(reg.data.device_key, '007007');
  assert.deepEqual(reg.data.playlists.map((p) => [p.type, new URL(p.url).hostname]), [['m3u', 'demo.test']]);

  const added = await (await fetch(`${VENDOR}/demo/playlists`, {
    method: 'POST',
    body: JSON.stringify({ device_id: device.device_id, type: 'xc', name: 'Smoke', server: PANEL, username: 'demo', password: 'demo' }),
  })).json();
  t.after(() => fetch(`${VENDOR}/demo/playlists/${added.data.id}`, { method: 'DELETE' }));

  const status = await (await service(`api/v1/app/status?device_id=${device.device_id}&app_version=0.0.0`, {
    headers: { 'X-Device-Key': reg.data.device_key },
  })).json();
  const mine = status.data.playlists.find((p) => p.id === added.data.id);
  assert.equal(mine.type, 'xc');
  assert.equal(new URL(mine.url).searchParams.get('username'), 'demo');

  const wrongKey = await service(`api/v1/app/status?device_id=${device.device_id}`, { headers: { 'X-Device-Key': '000000' } });
  assert.equal(wrongKey.status, 403);
});

test('the panel lists live streams for a valid account and answers auth 0 to bad credentials', async () => {
  const streams = await (await fetch(`${PANEL}/player_api.php?username=demo&password=demo&action=get_live_streams`)).json();
  assert.ok(streams.length >= 5);
  assert.ok(streams.every((s) => Number.isInteger(s.stream_id) && s.name && s.category_id));

  for (const query of ['username=demo&password=wrong', 'username=nobody&password=demo', 'username=tokenuser&token=wrong']) {
    const answer = await (await fetch(`${PANEL}/player_api.php?${query}`)).json();
    assert.deepEqual(answer, { user_info: { auth: 0 } }, query);
  }
});

test('a live channel keeps streaming MPEG-TS to curl', () => {
  const out = path.join(os.tmpdir(), `ovz-smoke-${process.pid}.ts`);
  try {
    // curl ends with "operation timed out" (28) because the stream never ends.
    const r = spawnSync('curl', ['-sS', '-m', '1.5', '-o', out, '-w', '%{http_code}', `${PANEL}/live/demo/demo/101.ts`], { encoding: 'utf8' });
    assert.equal(r.status, 28, r.stderr);
    assert.equal(r.stdout, '200');
    const data = fs.readFileSync(out);
    assert.ok(data.length > 100000, `received ${data.length} bytes`);
    for (let p = 0; p + 188 <= data.length; p += 188) assert.equal(data[p], 0x47, `sync byte at ${p}`);
  } finally {
    fs.rmSync(out, { force: true });
  }
});

// Reads the video timestamps and, per stream, the first and last continuity counter of a segment.
function inspect(buf) {
  const pts = [];
  const cc = new Map();
  for (let p = 0; p + 188 <= buf.length; p += 188) {
    const pid = ((buf[p + 1] & 0x1f) << 8) | buf[p + 2];
    const afc = (buf[p + 3] >> 4) & 3;
    if (!(afc & 1)) continue;
    const c = cc.get(pid) || { first: buf[p + 3] & 15 };
    c.last = buf[p + 3] & 15;
    cc.set(pid, c);
    const o = afc & 2 ? p + 5 + buf[p + 4] : p + 4;
    if ((buf[p + 1] & 0x40) && buf[o] === 0 && buf[o + 1] === 0 && buf[o + 2] === 1 && buf[o + 3] === 0xe0) {
      const b = buf.subarray(o + 9, o + 14);
      pts.push(((b[0] >> 1) & 7) * 2 ** 30 + b[1] * 2 ** 22 + (b[2] >> 1) * 2 ** 15 + b[3] * 2 ** 7 + (b[4] >> 1));
    }
  }
  return { pts, cc };
}

test('live segments join across the clip repetition without a timestamp or counter jump', () => {
  const n = media().live[101].segments.length;
  for (const seq of [n, 5 * n]) {
    const before = inspect(segment(101, seq - 1));
    const after = inspect(segment(101, seq));
    // One frame (25 per second) on the 90 kHz clock separates the last picture and the next.
    assert.equal(Math.min(...after.pts) - Math.max(...before.pts), 3600, `at segment ${seq}`);
    for (const [pid, c] of after.cc) assert.equal(c.first, (before.cc.get(pid).last + 1) & 15, `stream ${pid} at segment ${seq}`);
  }
});

test('the release manifest offers a package whose minisign signature verifies with the demo key', async () => {
  const keyText = Buffer.from((await (await fetch(`${VENDOR}/demo/releases/key`)).text()).trim(), 'base64').toString();
  const keyBytes = Buffer.from(keyText.split('\n')[1], 'base64');
  assert.equal(keyBytes.subarray(0, 2).toString(), 'Ed');
  const publicKey = crypto.createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: keyBytes.subarray(10).toString('base64url') }, format: 'jwk' });

  const manifest = await (await fetch(`${VENDOR}/desktop/newer/latest.json`)).json();
  const entry = manifest.platforms['linux-x86_64'];
  assert.match(manifest.version, /^\d+\.\d+\.\d+$/);
  assert.match(entry.url, /^https:\/\//);
  const [, sigLine, trusted, globalLine] = Buffer.from(entry.signature, 'base64').toString().split('\n');
  const sig = Buffer.from(sigLine, 'base64');
  assert.equal(sig.subarray(0, 2).toString(), 'ED');
  assert.deepEqual(sig.subarray(2, 10), keyBytes.subarray(2, 10), 'the key ids match');

  // The same file over plain HTTP (the demo serves both); the player itself only takes HTTPS.
  const data = Buffer.from(await (await fetch(entry.url.replace(/^https:/, 'http:'))).arrayBuffer());
  const digest = crypto.createHash('blake2b512').update(data).digest();
  assert.ok(crypto.verify(null, digest, publicKey, sig.subarray(10)), 'the package verifies');
  const comment = trusted.replace(/^trusted comment: /, '');
  assert.ok(crypto.verify(null, Buffer.concat([sig.subarray(10), Buffer.from(comment)]), publicKey, Buffer.from(globalLine, 'base64')));

  const tampered = Buffer.from(await (await fetch(entry.url.replace(/^https:/, 'http:').replace('/newer/', '/tampered/'))).arrayBuffer());
  assert.equal(tampered.length, data.length);
  assert.ok(!crypto.verify(null, crypto.createHash('blake2b512').update(tampered).digest(), publicKey, sig.subarray(10)));
});
