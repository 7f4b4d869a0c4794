// The desktop updater against the demo release server (tools/demo, HTTPS on the vendor web host).
//
// First, the test build walks the release scenarios through the page bridge: an offer without
// notes, the current version (no offer, "no update" at install), a missing package, a foreign key,
// a broken manifest, a manifest without this target, a download of unknown length, and the
// refusal outside the main window.
//
// Then, as a user would: the 1.0.36 package is installed and the installed program started with
// the demo settings; the update prompt over the home screen offers 1.0.37. A tampered package is
// refused after its download (progress on screen, the old version keeps running); the real one is
// downloaded, verified and installed, and the same process comes back as 1.0.37. The time from
// "Update now" to the new version's first page is reported split into its steps.
//
// Needs root (dpkg, the system's trust store for the demo CA); the package is removed at the end
// whatever happens.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, ARTEFACTS, startXvfb, startHost, screenshot, keys, sleep, ensureDemo, VENDOR, DEMO_ENV } from './harness.mjs';

const OLD = readFileSync(join(ROOT, 'VERSION'), 'utf8').trim();
const NEW = OLD.replace(/\d+$/, (n) => String(Number(n) + 1));
const INSTALLED = '/usr/bin/orvenza-player';
const CA_FILE = '/usr/local/share/ca-certificates/orvenza-demo-ca.crt';
const BUILD = join(ROOT, 'build-package');
const endpoint = (scenario) => `https://demo.test/desktop/${scenario}/latest.json`;

const isRoot = process.getuid() === 0;
let x;
let bus;
let busAddress = '';
let pubkey;
let published = [];
let caInstalled = false;
let packageInstalled = false;

async function adminText(path, init = {}) {
  // Node's client may reuse a kept-alive connection the server has just closed after a long
  // build or install: a failed connection is tried again.
  let r;
  for (let attempt = 1; ; attempt++) {
    try {
      r = await fetch(VENDOR + path, { ...init, signal: AbortSignal.timeout(60000) });
      break;
    } catch (e) {
      if (attempt >= 3) throw e;
      await sleep(500);
    }
  }
  if (!r.ok) throw new Error(`${init.method ?? 'GET'} ${path}: ${r.status} ${await r.text()}`);
  return r.text();
}

/** The demo vendor's admin surface, as the harness's vendor() but tried again on a dropped connection. */
async function vendor(method, path, body) {
  const init = { method, headers: body ? { 'Content-Type': 'application/json' } : {}, body: body ? JSON.stringify(body) : undefined };
  return JSON.parse(await adminText(path, init));
}

const useScenario = (scenario, version = '') =>
  adminText('/demo/releases/switch', { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ scenario, version }) });

before(async () => {
  await ensureDemo();
  pubkey = (await adminText('/demo/releases/key')).trim();
  if (isRoot) {
    // The player trusts the system's roots; the demo's CA joins them for this suite only.
    writeFileSync(CA_FILE, await adminText('/demo/releases/ca'));
    caInstalled = true;
    execFileSync('update-ca-certificates', [], { stdio: 'ignore' });
  }
  x = await startXvfb();
  // A session bus of the suite's own, as a desktop has one: the player holds its one-instance name
  // there, and the program started again after an update must find that name free.
  bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  busAddress = await new Promise((resolve, reject) => {
    let text = '';
    bus.stdout.on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) resolve(text.trim());
    });
    bus.on('exit', () => reject(new Error('dbus-daemon ended')));
  });
});

/** The process that owns `name` on the suite's bus, or null. */
function busOwner(name) {
  try {
    const out = execFileSync(
      'gdbus',
      ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', name],
      { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress }, stdio: ['ignore', 'pipe', 'ignore'] },
    ).toString();
    return Number(out.match(/uint32 (\d+)/)?.[1]);
  } catch {
    return null;
  }
}

after(async () => {
  x?.stop();
  if (bus && bus.exitCode === null) bus.kill('SIGTERM');
  if (packageInstalled || installedVersion()) {
    try {
      execFileSync('dpkg', ['-r', 'orvenza-player'], { stdio: 'ignore' });
    } catch (e) {
      console.error('dpkg -r orvenza-player failed:', e.message);
    }
  }
  if (caInstalled) {
    rmSync(CA_FILE, { force: true });
    execFileSync('update-ca-certificates', ['--fresh'], { stdio: 'ignore' });
  }
  for (const name of published) await adminText(`/demo/releases/${name}`, { method: 'DELETE' }).catch(() => {});
  await useScenario('newer').catch(() => {});
});

// ---- the release scenarios, through the test build's page hook -----------------------------------

// The main window's probe walks the scenarios itself: it switches the demo's answer through the
// player's own net_fetch, then asks the updater through the bridge, and reports each outcome.
const STEPS = [
  ['no-notes', 'check'],
  ['newer', 'check'],
  ['current', 'check'],
  ['current', 'install'],
  ['missing', 'install'],
  ['wrong-key', 'install'],
  ['broken', 'check'],
  ['no-target', 'check'],
  // Only the release last offered is installed: a newer one published after the check is refused.
  ['newer', 'install', '9.9.8'],
  // A version without a published package gets a signed stand-in, served chunked.
  ['chunked', 'check', '9.9.9'],
  ['chunked', 'install', '9.9.9'],
];
const SCENARIOS_PROBE = `
const STEPS = ${JSON.stringify(STEPS)};
whenLoaded(async () => {
  if (__label === 'controls') return report('check', await outcome(appNative.checkUpdate()));
  if (__label !== 'main') return;
  for (const [scenario, op, version] of STEPS) {
    await window.__OVZ__.invoke('net_fetch', {
      url: '${VENDOR}/demo/releases/switch',
      options: { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ scenario, version: version || '' }) },
    });
    const progress = [];
    const r = op === 'check' ? await outcome(appNative.checkUpdate()) : await outcome(appNative.installUpdate((n) => progress.push(n)));
    report(scenario + ':' + op, op === 'check' ? r : { ...r, progress });
  }
  report('done', true);
});`;

test('release scenarios: notes, current version, failures, unknown length, other windows', { skip: !existsSync(join(ROOT, 'build', 'orvenza-player-e2e')) && 'no test build' }, async () => {
  const host = await startHost({
    display: x.display,
    script: SCENARIOS_PROBE,
    env: { ...DEMO_ENV, OVZ_UPDATE_ENDPOINT: endpoint('switch'), OVZ_UPDATE_PUBKEY: pubkey },
  });
  try {
    await host.waitReport('main:done', 90000);
    const got = (step) => host.reports().find((r) => r.label === 'main:' + step).value;

    assert.deepEqual(got('no-notes:check'), { ok: { version: NEW, notes: '' } });
    assert.match(got('newer:check').ok.notes, /faster channel changes/);
    assert.deepEqual(got('current:check'), { ok: null });
    assert.deepEqual(got('current:install'), { err: 'no update', progress: [] });
    assert.equal(got('missing:install').err, 'Download request failed with status: 404');
    // A foreign key and a broken manifest fail before anything is installed.
    assert.match(got('wrong-key:install').err, /signature key id [0-9A-F]{16} does not match/);
    assert.match(got('broken:check').err, /invalid release manifest: not JSON/);
    assert.match(got('no-target:check').err, /no platform linux-x86_64/);
    // Unknown length: downloaded and verified without a single progress event, then refused as
    // not being a package, so this test build installs nothing.
    assert.deepEqual(got('newer:install'), { err: 'the release offered has changed since it was accepted; check for updates again', progress: [] });
    const chunked = got('chunked:install');
    assert.deepEqual(chunked.progress, []);
    assert.match(chunked.err, /not a valid package/);
    assert.match(host.log(), /\[update\] downloaded 65536 bytes in \d+ ms; signature verified/);

    assert.deepEqual(await host.waitReport('controls:check'), { err: 'comandă indisponibilă din această fereastră' });
    assert.equal(host.proc.exitCode, null);
  } finally {
    await host.stop();
    await useScenario('newer');
  }
});

// ---- as a user would: the installed program updates itself -----------------------------------------

function installedVersion() {
  try {
    return execFileSync('dpkg-query', ['-W', '-f', '${Status} ${Version}', 'orvenza-player'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
      .replace(/^install ok installed /, '')
      .trim() || null;
  } catch {
    return null;
  }
}

/** What the packages are built from: the contents of every source file that goes into them. */
function sourceFingerprint() {
  const paths = ['CMakeLists.txt', 'VERSION', 'settings.json', 'host/CMakeLists.txt', 'host/cmake', 'host/src', 'host/tools', 'packaging',
    'page/src', 'page/index.html', 'page/public', 'page/vite.config.ts', 'page/build-defines.ts', 'page/package.json', 'page/package-lock.json', 'scripts/package.sh'];
  const files = execFileSync('git', ['-C', ROOT, 'ls-files', '-co', '--exclude-standard', '--', ...paths], { encoding: 'utf8', maxBuffer: 64 << 20 })
    .split('\n')
    .filter(Boolean)
    .sort();
  const hash = createHash('sha256');
  for (const f of files) {
    hash.update(f + '\0');
    try {
      hash.update(readFileSync(join(ROOT, f)));
    } catch {}
  }
  return hash.digest('hex');
}

/** The package of `version`, built by scripts/package.sh unless one of the same sources exists. */
function packageOf(version) {
  const deb = join(BUILD, 'e2e', `orvenza-player_${version}_amd64.deb`);
  const stamp = deb + '.source';
  const fingerprint = sourceFingerprint();
  if (existsSync(deb) && existsSync(stamp) && readFileSync(stamp, 'utf8') === fingerprint) return deb;
  const started = Date.now();
  const out = execFileSync('bash', [join(ROOT, 'scripts', 'package.sh'), '--version', version, '--out', join(BUILD, 'e2e')], {
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
    maxBuffer: 16 << 20,
  }).trim();
  assert.equal(out, deb);
  writeFileSync(stamp, fingerprint);
  console.log(`# built ${version} in ${Math.round((Date.now() - started) / 1000)} s`);
  return deb;
}

async function publish(deb) {
  const name = deb.split('/').pop();
  await adminText(`/demo/releases/${name}`, { method: 'PUT', body: readFileSync(deb) });
  published.push(name);
}

/** The id of the device the player registered after `known` was taken. */
async function newDevice(known, timeoutMs = 30000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const state = await vendor('GET', '/demo/state');
    const fresh = Object.keys(state.devices).filter((id) => !known.has(id));
    if (fresh.length === 1) return fresh[0];
    await sleep(200);
  }
  throw new Error('the player registered no device');
}

/** The pages' console (WebKit writes it to standard error with OVZ_PAGE_CONSOLE=1). */
const pageConsole = (host) => host.stdout() + host.stderr();

/** Waits for the update prompt's check, then for the prompt to be drawn and focused. */
async function waitForPrompt(host, name) {
  try {
    await host.waitLog(new RegExp(`\\[update\\] offered ${NEW.replace(/\./g, '\\.')}`), 60000);
  } catch (e) {
    screenshot(x.display, name + '-missing');
    throw e;
  }
  await sleep(1500);
  screenshot(x.display, name);
}

test('the installed program updates itself from the prompt; a tampered package is refused', { skip: !isRoot && 'needs root (dpkg)' }, async () => {
  const oldDeb = packageOf(OLD);
  const newDeb = packageOf(NEW);
  await publish(oldDeb);
  await publish(newDeb);

  execFileSync('dpkg', ['-i', oldDeb], { stdio: 'ignore' });
  packageInstalled = true;
  assert.equal(installedVersion(), OLD);
  assert.equal(execFileSync(INSTALLED, ['--version'], { encoding: 'utf8' }).trim(), `Orvenza Player ${OLD}`);

  const profile = mkdtempSync(join(tmpdir(), 'ovz-update-'));
  const env = (scenario) => ({
    ...DEMO_ENV,
    OVZ_UPDATE_ENDPOINT: endpoint(scenario),
    OVZ_UPDATE_PUBKEY: pubkey,
    OVZ_PAGE_CONSOLE: '1',
    DBUS_SESSION_BUS_ADDRESS: busAddress,
  });
  let host;
  try {
    // --- a tampered package: downloaded with progress, refused, the old version keeps running ---
    const known = new Set(Object.keys((await vendor('GET', '/demo/state')).devices));
    host = await startHost({ display: x.display, env: env('tampered'), profile, exe: INSTALLED });
    const device = await newDevice(known);
    // A list of the user's own takes the player from the add-a-playlist screen to home.
    await vendor('POST', '/demo/playlists', { device_id: device, type: 'm3u', name: 'Liste demo', url: 'http://lists.demo.test/lists/demo.m3u' });
    await waitForPrompt(host, 'update-1-prompt');
    keys(x.display, 'Return');
    await host.waitLog(/\[update\] progress [3-8]\d%/, 30000);
    screenshot(x.display, 'update-2-progress');
    await host.waitLog(/\[update\] signature verification failed/, 30000);
    const until = Date.now() + 10000;
    while (!/\[update\] installation failed/.test(pageConsole(host)) && Date.now() < until) await sleep(100);
    assert.match(pageConsole(host), /\[update\] installation failed/);
    await sleep(800);
    screenshot(x.display, 'update-3-refused');
    assert.equal(host.proc.exitCode, null, 'the player keeps running');
    assert.doesNotMatch(host.log(), /\[update\] installing/);
    assert.equal(installedVersion(), OLD);
    await host.stop();
    // The next run shares the profile; its log must not start with this run's lines.
    rmSync(host.logPath, { force: true });

    // --- the real package: download, verification, install, the same process as the new version ---
    host = await startHost({ display: x.display, env: env('newer'), profile, exe: INSTALLED });
    const pid = host.proc.pid;
    await waitForPrompt(host, 'update-4-prompt');
    assert.equal(busOwner('com.orvenza.player'), pid, 'the player does not hold its one-instance name');
    assert.match(pageConsole(host), new RegExp(`\\[orvenza\\] build ${OLD.replace(/\./g, '\\.')}`));

    const lines = new Set();
    const at = {};
    const t0 = Date.now();
    keys(x.display, 'Return');
    let wasReplaced = false;
    const newBuild = new RegExp(`\\[orvenza\\] build ${NEW.replace(/\./g, '\\.')}`);
    while (!at.paint && Date.now() - t0 < 180000) {
      for (const line of host.log().split('\n')) {
        if (lines.has(line)) continue;
        lines.add(line);
        if (/\[update\] downloaded/.test(line)) at.downloaded = Date.now();
        if (/\[update\] installed/.test(line)) at.installed = Date.now();
      }
      // The kernel marks the running image "(deleted)" once the install replaced the file; the
      // same process showing the file again is the moment it started the new version.
      let exe = '';
      try {
        exe = readlinkSync(`/proc/${pid}/exe`);
      } catch {}
      if (exe.endsWith('(deleted)')) wasReplaced = true;
      else if (wasReplaced && !at.exec) at.exec = Date.now();
      if (newBuild.test(pageConsole(host))) at.paint = Date.now();
      if (host.proc.exitCode !== null) throw new Error('the player ended: ' + host.stderr());
      await sleep(25);
    }
    assert.ok(at.paint, `no page of ${NEW} within 3 minutes; log:\n${[...lines].join('\n')}\nstderr:\n${host.stderr()}`);
    await sleep(1500);
    screenshot(x.display, 'update-5-restarted');

    assert.equal(host.proc.exitCode, null);
    assert.equal(host.proc.pid, pid);
    assert.equal(readlinkSync(`/proc/${pid}/exe`), INSTALLED, 'the same process now runs the installed program');
    // The new version is the one instance again, not a second launch handing over to the old one.
    assert.equal(busOwner('com.orvenza.player'), pid, 'the restarted player does not hold its name');
    assert.equal(busOwner('org.mpris.MediaPlayer2.orvenza_player'), pid);
    assert.doesNotMatch(host.stderr(), /already running/);
    assert.equal(installedVersion(), NEW);
    assert.equal(execFileSync(INSTALLED, ['--version'], { encoding: 'utf8' }).trim(), `Orvenza Player ${NEW}`);
    // The new version registers with the vendor service under its own number.
    const deviceUntil = Date.now() + 20000;
    let seen = '';
    while (Date.now() < deviceUntil && seen !== NEW) {
      seen = (await vendor('GET', '/demo/state')).devices[device]?.app_version;
      if (seen !== NEW) await sleep(300);
    }
    assert.equal(seen, NEW);

    const logged = [...lines].join('\n');
    const ms = (re) => Number((logged.match(re) ?? [])[1]);
    const timing = {
      download_ms: ms(/downloaded \d+ bytes in (\d+) ms/),
      verify_ms: ms(/signature verified in (\d+) ms/),
      install_ms: ms(/installed \S+ in (\d+) ms/),
      restart_ms: at.exec ? at.paint - at.exec : null,
      total_ms: at.paint - t0,
      package_bytes: ms(/downloaded (\d+) bytes/),
    };
    timing.other_ms = timing.total_ms - timing.download_ms - timing.verify_ms - timing.install_ms - (timing.restart_ms ?? 0);
    mkdirSync(ARTEFACTS, { recursive: true });
    writeFileSync(join(ARTEFACTS, 'update-timing.json'), JSON.stringify(timing, null, 2) + '\n');
    console.log('# update timing: ' + JSON.stringify(timing));
    assert.ok(timing.download_ms >= 0 && timing.install_ms > 0, logged);
    await host.stop();
    rmSync(host.logPath, { force: true });

    // --- a download of unknown length: no progress at all, and it still installs ---
    execFileSync('dpkg', ['-i', oldDeb], { stdio: 'ignore' });
    assert.equal(installedVersion(), OLD);
    host = await startHost({ display: x.display, env: env('chunked'), profile, exe: INSTALLED });
    await waitForPrompt(host, 'update-6-prompt-unknown-length');
    const seenChunked = new Set();
    keys(x.display, 'Return');
    const chunkedUntil = Date.now() + 180000;
    while (!newBuild.test(pageConsole(host)) && Date.now() < chunkedUntil) {
      for (const line of host.log().split('\n')) seenChunked.add(line);
      if (host.proc.exitCode !== null) throw new Error('the player ended: ' + host.stderr());
      await sleep(25);
    }
    const chunkedLog = [...seenChunked].join('\n');
    assert.match(pageConsole(host), newBuild, chunkedLog);
    assert.match(chunkedLog, /\[update\] downloaded \d+ bytes/);
    assert.doesNotMatch(chunkedLog, /\[update\] progress/);
    assert.equal(installedVersion(), NEW);
  } finally {
    await host?.stop();
    rmSync(profile, { recursive: true, force: true });
  }
});
