// The README's run command as a new user runs it: `bash scripts/run.sh` with no display, which
// starts its own Xvfb, the demo environment and the player. A playlist is added on the demo
// website with the MAC and key of the device the player registered, and the first channel must
// show a moving picture; then the command is stopped as a person stops it (Ctrl-C: SIGINT).

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, screenshot, sleep } from '../e2e/harness.mjs';
import { knownDevices, newDevice, addPlaylistOnWebsite, playFirstChannel, pictureChange } from '../e2e/viewer.mjs';

const PROFILE = join(ROOT, 'build', 'demo-profile');
const SAVED = PROFILE + '.kept-by-smoke-test';
const DISPLAY = ':77';

let run;
let output = '';
const tmp = mkdtempSync(join(tmpdir(), 'ovz-run-'));

/** Web process crashes the kernel has logged so far. */
const webCrashes = () => {
  try {
    return (execFileSync('dmesg', { stdio: ['ignore', 'pipe', 'ignore'] }).toString().match(/WebKitWebProces\[\d+\]: segfault/g) ?? []).length;
  } catch {
    return 0;
  }
};

after(async () => {
  if (run && run.exitCode === null) {
    run.kill('SIGINT');
    await new Promise((r) => setTimeout(r, 15000).unref() && run.once('exit', r));
  }
  rmSync(PROFILE, { recursive: true, force: true });
  if (existsSync(SAVED)) renameSync(SAVED, PROFILE);
  rmSync(tmp, { recursive: true, force: true });
});

test('the run command shows the first step and plays a channel added on the demo website', async () => {
  assert.ok(!existsSync('/tmp/.X11-unix/X77'), 'display :77 is taken; the run command needs it');
  // The run command keeps its profile between runs; a new user has none.
  if (existsSync(PROFILE)) renameSync(PROFILE, SAVED);
  const crashesBefore = webCrashes();
  const env = { ...process.env, TMPDIR: tmp };
  delete env.DISPLAY;
  delete env.XDG_RUNTIME_DIR;
  run = spawn('bash', [join(ROOT, 'scripts/run.sh')], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  run.stdout.on('data', (d) => (output += d.toString()));
  run.stderr.on('data', (d) => (output += d.toString()));
  const logPath = join(tmp, `orvenza-${process.getuid()}`, 'orvenza-mpv.log');
  const log = () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : '');

  // The demo environment comes up first; the device registers once the player runs.
  const until = Date.now() + 600000;
  while (!/starting the player under Xvfb/.test(output)) {
    if (run.exitCode !== null || Date.now() > until) throw new Error('the run command did not start the player:\n' + output.slice(-3000));
    await sleep(200);
  }
  const before = await knownDevices().catch(() => new Set());
  const device = await newDevice(before, 90000);
  await sleep(2000);
  screenshot(DISPLAY, 'run-command-1-first-step');
  await addPlaylistOnWebsite(device);
  await playFirstChannel(DISPLAY, log);
  await sleep(1500);
  const changed = pictureChange(DISPLAY);
  screenshot(DISPLAY, 'run-command-2-playing');
  assert.ok(changed > 2000, `the picture did not move: ${changed} pixels changed in a second`);
  assert.equal(webCrashes(), crashesBefore, 'the kernel logged a web process crash');
  assert.doesNotMatch(log(), /\[web\] procesul web s-a oprit/);

  // Ctrl-C ends the player, its Xvfb and the demo servers.
  run.kill('SIGINT');
  const code = await new Promise((r) => run.once('exit', (c, s) => r(c ?? s)));
  assert.ok(code === 130 || code === 0, `the run command ended with ${code}:\n${output.slice(-2000)}`);
  for (let i = 0; i < 50 && existsSync('/tmp/.X11-unix/X77'); i++) await sleep(100);
  assert.ok(!existsSync('/tmp/.X11-unix/X77'), 'its Xvfb is still running');
});
