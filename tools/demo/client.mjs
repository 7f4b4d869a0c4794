// The one client of the demo environment for every suite, bench and script: where its servers are,
// bringing it up, its admin and fault switches, and the steps a person does on its website.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export const VENDOR = 'http://api.demo.test';
export const PANEL = 'http://panel.demo.test';
export const WEBSITE = 'http://demo.test';
/** The settings that point a build of the player at the demo servers. */
export const DEMO_ENV = { OVZ_SERVICE_BASE_URL: 'http://api.demo.test/', OVZ_VENDOR_WEB_HOST: 'demo.test' };
/** The demo panel's account as the website adds it to a device (with its MAC and key). */
export const DEMO_PANEL_LINE = { type: 'xc', name: 'Demo panel', server: PANEL, username: 'demo', password: 'demo' };

const TOKEN_FILE = join(ROOT, 'tools/demo/.cache/vendor-admin-token');

/** The admin token the demo environment gave its vendor service, when it uses one. */
function adminHeaders() {
  if (!existsSync(TOKEN_FILE)) return {};
  const token = readFileSync(TOKEN_FILE, 'utf8').trim();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

export async function demoIsUp() {
  try {
    return (await fetch(`${VENDOR}/api/v1/app/health`, { signal: AbortSignal.timeout(2000) })).ok;
  } catch {
    return false;
  }
}

/** Brings the demo servers up unless they already answer (up.sh is idempotent). */
export async function ensureDemo() {
  if (await demoIsUp()) return;
  execFileSync('bash', [join(ROOT, 'tools/demo/up.sh')], { stdio: 'inherit' });
  if (!(await demoIsUp())) throw new Error('the demo vendor service does not answer');
}

/**
 * Calls a demo server (the vendor service unless `path` is a full URL), its admin and test
 * endpoints included; answers the parsed JSON body (null for an empty one), throws on an error status.
 */
export async function demoAdmin(method, path, body) {
  const url = path.startsWith('http') ? path : VENDOR + path;
  const r = await fetch(url, {
    method,
    headers: { ...(body ? { 'Content-Type': 'application/json' } : {}), ...adminHeaders() },
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(5000),
  });
  const text = await r.text();
  if (!r.ok) throw new Error(`${method} ${url}: ${r.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

/** Switches off every fault of the vendor service and the panel. */
export async function clearFaults() {
  for (const base of [VENDOR, PANEL]) await demoAdmin('DELETE', `${base}/demo/faults`).catch(() => {});
}

/** The vendor service's devices, playlists and counters. */
export function demoState() {
  return demoAdmin('GET', '/demo/state');
}

/** Gives the device with `mac` and `key` a playlist from outside, as the website does (the demo panel's account by default). */
export async function givePlaylist(mac, key, line = DEMO_PANEL_LINE) {
  await demoAdmin('POST', '/demo/devices', { mac, demo: false });
  await demoAdmin('POST', '/demo/playlists', { mac, device_key: key, ...line });
}

/** Adds the demo panel's account on the website, signed in with the device's MAC and key, as a person does. */
export async function addPlaylistOnWebsite(device, line = { ...DEMO_PANEL_LINE, name: 'My panel' }) {
  const r = await fetch(`${WEBSITE}/web/playlists`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ mac: device.mac, device_key: device.device_key, ...line }),
    signal: AbortSignal.timeout(5000),
  });
  if (r.status !== 201) throw new Error(`the website refused the playlist: ${r.status} ${await r.text()}`);
}
