// What a person does with a freshly started player, without any look inside its page: the device
// registers with the demo vendor service, a playlist is added on the demo website with the MAC and
// key the device shows, and the first channel is played with the keys. Used by the suites that run
// the shipped program as it is (the installed package, the run command).

import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep } from './harness.mjs';
import { demoState } from '../../../tools/demo/client.mjs';
export { addPlaylistOnWebsite } from '../../../tools/demo/client.mjs';

/** Ids of the devices the demo vendor service knows now. */
export async function knownDevices() {
  return new Set(Object.keys((await demoState()).devices));
}

/** Waits for a device registered after `before` (from knownDevices()); answers its record. */
export async function newDevice(before, timeoutMs = 60000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const state = await demoState();
    const found = Object.values(state.devices).find((d) => !before.has(String(d.device_id)));
    if (found) return found;
    await sleep(300);
  }
  throw new Error(`no new device registered with the demo vendor service within ${timeoutMs} ms`);
}

async function waitFor(check, what, timeoutMs, describe) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    if (check()) return;
    await sleep(200);
  }
  throw new Error(`${what} within ${timeoutMs} ms\n${describe ? describe() : ''}`);
}

function key(display, name) {
  execFileSync('xdotool', ['key', name], { env: { ...process.env, DISPLAY: display } });
}

/**
 * With the playlist added: waits until the player has fetched its catalogue (the worker's requests
 * in the host log), asking for it on the first-step screen when it does not come, then opens Live TV from the home screen (focused first), steps into the first
 * group's channels and plays the first one. `log()` reads the host log. Answers once mpv reports
 * the first frame.
 */
export async function playFirstChannel(display, log) {
  const catalogue = () => (log().match(/origine cerută=\(niciuna\)/g) ?? []).length;
  // The device asks for its playlists now and then; a person who just added one presses "Check
  // for my playlist", the focused button of the first-step screen.
  try {
    await waitFor(() => catalogue() >= 3, 'no catalogue yet', 4000);
  } catch {
    key(display, 'Return');
    await waitFor(() => catalogue() >= 3, 'the player never fetched the playlist', 60000, () => log().slice(-3000));
  }
  await sleep(2500);
  key(display, 'Return'); // Live TV, focused on the home screen
  await sleep(3000);
  key(display, 'Right'); // from the groups into the first group's channels
  await sleep(1200);
  key(display, 'Return');
  await waitFor(() => /\[zap\] first frame in \d+ ms/.test(log()), 'no first frame from mpv', 30000, () => log().slice(-4000));
}

/**
 * Pixels that changed in the middle of the screen over one second: a moving picture changes
 * thousands of them, a still or black one none.
 */
export function pictureChange(display) {
  const dir = mkdtempSync(join(tmpdir(), 'ovz-picture-'));
  const grab = (name) =>
    execFileSync('import', ['-display', display, '-window', 'root', '-gravity', 'center', '-crop', '640x360+0+0', '+repage', join(dir, name)]);
  try {
    grab('a.png');
    execFileSync('sleep', ['1']);
    grab('b.png');
    // compare writes the count on standard error and exits with 1 when the pictures differ.
    const r = spawnSync('compare', ['-metric', 'AE', join(dir, 'a.png'), join(dir, 'b.png'), 'null:'], { encoding: 'utf8' });
    const n = Number(String(r.stderr).trim().split(/\s+/)[0]);
    if (!Number.isFinite(n)) throw new Error('compare answered: ' + r.stderr);
    return n;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
