// The Debian package as a person uses it: installed with apt, started by an ordinary (non-root)
// user the way the desktop entry starts it, on a display without a GPU, with no setting of its
// own beyond pointing it at the demo vendor service. A playlist is added on the demo website and
// the first channel plays with a moving picture.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, chownSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, startXvfb, screenshot, sleep, ensureDemo, descendants, endProcesses, DEMO_ENV } from './harness.mjs';
import { knownDevices, newDevice, addPlaylistOnWebsite, playFirstChannel, pictureChange } from './viewer.mjs';

const USER = 'ovz-viewer';
const DESKTOP_ENTRY = '/usr/share/applications/com.orvenza.player.desktop';

let x;
let player;
let installedHere = false;
let userMadeHere = false;
let runtimeDir;

const installed = () => {
  try {
    return /^install ok installed$/.test(execFileSync('dpkg-query', ['-W', '-f=${Status}', 'orvenza-player'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString());
  } catch {
    return false;
  }
};

before(async () => {
  assert.equal(process.getuid(), 0, 'this suite installs a package and adds a user: run it as root');
  assert.ok(!installed(), 'orvenza-player is already installed here; remove it first (dpkg -r orvenza-player)');
  await ensureDemo();
  const deb = execFileSync('bash', [join(ROOT, 'scripts/package.sh')], { stdio: ['ignore', 'pipe', 'inherit'] }).toString().trim().split('\n').at(-1);
  installedHere = true;
  execFileSync('apt-get', ['install', '-y', '--no-install-recommends', '-o', 'DPkg::Lock::Timeout=120', deb], {
    env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  try {
    execFileSync('id', ['-u', USER], { stdio: 'ignore' });
  } catch {
    execFileSync('useradd', ['--create-home', '--shell', '/bin/bash', USER]);
    userMadeHere = true;
  }
  x = await startXvfb();
});

after(async () => {
  if (player) {
    const children = player.exitCode === null ? descendants(player.pid) : [];
    endProcesses(children);
    try {
      player.kill('SIGKILL');
    } catch {}
  }
  x?.stop();
  if (runtimeDir) execFileSync('rm', ['-rf', runtimeDir]);
  if (userMadeHere) execFileSync('userdel', ['--remove', USER], { stdio: 'ignore' });
  if (installedHere && installed()) execFileSync('dpkg', ['-r', 'orvenza-player'], { stdio: 'ignore' });
});

test('the installed package, started by an ordinary user from its desktop entry, plays a channel added on the website', async () => {
  const uid = Number(execFileSync('id', ['-u', USER]).toString());
  const gid = Number(execFileSync('id', ['-g', USER]).toString());
  const home = execFileSync('getent', ['passwd', USER]).toString().split(':')[5];
  // What a desktop session gives its user: a private runtime folder and the display.
  runtimeDir = `/run/user/${uid}`;
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  chownSync(runtimeDir, uid, gid);
  // The demo hosts are names in /etc/hosts: the user picks the system resolver (DoH provider 0),
  // as the settings screen lets anyone do.
  const config = join(home, '.config', 'com.orvenza.player');
  execFileSync('runuser', ['-u', USER, '--', 'mkdir', '-p', config]);
  execFileSync('runuser', ['-u', USER, '--', 'sh', '-c', `printf '{"provider":0}' > "${config}/doh.json"`]);

  // The desktop entry's command, its field codes dropped as a launcher does with no file to open.
  const exec = readFileSync(DESKTOP_ENTRY, 'utf8').match(/^Exec=(.*)$/m)[1].replace(/\s*%[fFuUick]/g, '').trim();
  assert.equal(exec.split(/\s+/)[0], 'orvenza-player');
  const before = await knownDevices();
  const env = [
    `HOME=${home}`, `USER=${USER}`, `LOGNAME=${USER}`, 'PATH=/usr/local/bin:/usr/bin:/bin', `DISPLAY=${x.display}`,
    `XDG_RUNTIME_DIR=${runtimeDir}`, 'LANG=C.UTF-8',
    ...Object.entries(DEMO_ENV).map(([k, v]) => `${k}=${v}`),
  ];
  player = spawn('runuser', ['-u', USER, '--', 'env', '-i', ...env, 'sh', '-c', `exec ${exec}`], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  player.stderr.on('data', (d) => (stderr += d.toString()));
  const logPath = join(runtimeDir, 'orvenza-mpv.log');
  const log = () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : '');

  const device = await newDevice(before);
  await sleep(1500);
  screenshot(x.display, 'installed-1-first-step');
  await addPlaylistOnWebsite(device);
  await playFirstChannel(x.display, () => log() + '\n' + stderr);
  await sleep(1500);
  const changed = pictureChange(x.display);
  screenshot(x.display, 'installed-2-playing');
  assert.ok(changed > 2000, `the picture did not move: ${changed} pixels changed in a second`);

  // The program, its mpv and its web process all run as the user, none as root.
  const owners = descendants(player.pid).map(({ pid }) => {
    try {
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      return { name: status.match(/^Name:\s+(.*)$/m)[1], uid: Number(status.match(/^Uid:\s+(\d+)/m)[1]) };
    } catch {
      return null;
    }
  }).filter(Boolean);
  for (const name of ['orvenza-player', 'mpv', 'WebKitWebProces']) {
    const found = owners.filter((o) => o.name === name);
    assert.ok(found.length > 0, `${name} is not running: ${JSON.stringify(owners)}`);
    assert.ok(found.every((o) => o.uid === uid), `${name} does not run as ${USER}: ${JSON.stringify(found)}`);
  }
  assert.doesNotMatch(log(), /\[web\] procesul web s-a oprit/);
});
