// Start-up benchmark: launch of the player to the page's first paint, against a bare WebKitGTK
// window showing the same built page. Both sides run the same probe script and are timed from the
// moment this runner spawns them; runs alternate so that drift hits both sides alike.
//
// Usage: node bench.mjs PLAYER_EXE BARE_EXE DIST_DIR [RUNS]

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startXvfb } from '../../host/tests/e2e/harness.mjs';

const [playerExe, bareExe, distDir, runsArg] = process.argv.slice(2);
const RUNS = Number(runsArg ?? 7);
const here = dirname(fileURLToPath(import.meta.url));
const probe = readFileSync(join(here, 'probe.js'), 'utf8');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const now = () => performance.timeOrigin + performance.now();
const shots = mkdtempSync(join(tmpdir(), 'ovz-startup-shots-'));

// A picture of the side's window as X shows it, taken right after its first-paint report, scaled
// down so that the two sides' windows compare pixel for pixel.
function screenshot(display, title, file) {
  const env = { ...process.env, DISPLAY: display };
  try {
    const id = execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env }).toString().trim().split('\n')[0];
    execFileSync('import', ['-display', display, '-window', id, '-resize', '480x270!', file], { env });
    return file;
  } catch {
    return null;
  }
}

// Normalised root-mean-square difference of two pictures (0 = the same, 1 = opposite).
function difference(a, b) {
  if (!a || !b) return null;
  try {
    execFileSync('compare', ['-metric', 'RMSE', a, b, 'null:'], { stdio: ['ignore', 'ignore', 'pipe'] });
    return 0;
  } catch (e) {
    const m = String(e.stderr).match(/\(([\d.e-]+)\)/);
    return m ? Number(m[1]) : null;
  }
}

const PLAYER_SEND = `function __send(v) {
  window.__OVZ__.invoke('jurnal_pagina', { mesaj: 'E2E ' + JSON.stringify({ label: 'startup', value: v }) }).catch(function () {});
}`;
const BARE_SEND = `function __send(v) { window.webkit.messageHandlers.probe.postMessage(JSON.stringify(v)); }`;

// Every process below `pid` (web processes, mpv), so that each run can end them by id.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {}
  }
  const out = [];
  const walk = (p) => {
    for (const c of children.get(p) ?? []) {
      out.push(c);
      walk(c);
    }
  };
  walk(pid);
  return out;
}

async function end(proc, exited) {
  const family = descendants(proc.pid);
  if (proc.exitCode === null) {
    proc.kill('SIGTERM');
    const t = setTimeout(() => proc.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(t);
  }
  await sleep(200);
  for (const pid of family) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
}

function profile() {
  const dir = mkdtempSync(join(tmpdir(), 'ovz-startup-'));
  for (const sub of ['tmp', 'config/com.orvenza.player', 'data', 'cache']) mkdirSync(join(dir, sub), { recursive: true });
  writeFileSync(join(dir, 'config', 'com.orvenza.player', 'doh.json'), '{"provider":0}');
  return dir;
}

function environment(display, dir) {
  return {
    ...process.env,
    DISPLAY: display,
    HOME: dir,
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_RUNTIME_DIR: '',
    TMPDIR: join(dir, 'tmp'),
  };
}

async function waitFor(check, proc, what, timeoutMs = 60000) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const v = check();
    if (v) return v;
    if (proc.exitCode !== null) throw new Error(`${what} exited early (code ${proc.exitCode})`);
    await sleep(10);
  }
  throw new Error(`${what}: no first-paint report within ${timeoutMs} ms`);
}

async function runPlayer(display) {
  const dir = profile();
  const env = environment(display, dir);
  writeFileSync(join(dir, 'probe.js'), PLAYER_SEND + '\n' + probe);
  env.OVZ_TEST_INIT_SCRIPT = join(dir, 'probe.js');
  const logPath = join(dir, 'tmp', `orvenza-${process.getuid()}`, 'orvenza-mpv.log');
  const start = now();
  const proc = spawn(playerExe, [], { env, stdio: 'ignore' });
  const exited = new Promise((r) => proc.on('exit', r));
  try {
    const value = await waitFor(
      () => {
        if (!existsSync(logPath)) return null;
        const m = readFileSync(logPath, 'utf8').match(/E2E (\{"label":"startup".*\})\s*$/m);
        return m ? JSON.parse(m[1]).value : null;
      },
      proc,
      'player',
    );
    const shot = screenshot(display, 'Orvenza Player', join(shots, `player-${Date.now()}.png`));
    return { start, ...value, shot };
  } finally {
    await end(proc, exited);
    rmSync(dir, { recursive: true, force: true });
  }
}

async function runBare(display) {
  const dir = profile();
  const env = environment(display, dir);
  writeFileSync(join(dir, 'probe.js'), BARE_SEND + '\n' + probe);
  const start = now();
  const proc = spawn(bareExe, [distDir, join(dir, 'probe.js'), join(dir, 'data')], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const exited = new Promise((r) => proc.on('exit', r));
  let out = '';
  proc.stdout.on('data', (d) => (out += d.toString()));
  try {
    const value = await waitFor(
      () => {
        const m = out.match(/^PROBE (\{.*\})$/m);
        return m ? JSON.parse(m[1]) : null;
      },
      proc,
      'bare web view',
    );
    const shot = screenshot(display, 'Startup reference', join(shots, `bare-${Date.now()}.png`));
    return { start, ...value, shot };
  } finally {
    await end(proc, exited);
    rmSync(dir, { recursive: true, force: true });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
const fmt = (x) => (x === null || x === undefined ? '   -  ' : x.toFixed(0).padStart(6));

function figures(r) {
  return {
    raf: r.raf - r.start,
    fcp: r.fcp === null ? null : r.fcp - r.start,
    fp: r.fp === null ? null : r.fp - r.start,
    origin: r.origin - r.start,
    atRaf: r.atRaf,
    atReport: r.atReport,
    shot: r.shot,
  };
}
const screenOf = (c) => (c ? `${c.screen ?? '(no screen)'} [${c.elements} elements] "${c.text}"` : '(nothing)');

const xvfb = await startXvfb();
const results = { player: [], bare: [] };
try {
  // One untimed launch of each side first: the page files and libraries come into the page cache.
  await runPlayer(xvfb.display);
  await runBare(xvfb.display);
  console.log('run  side     navigation-start  first-paint  first-contentful-paint  frame-after-DOMContentLoaded (ms after launch)');
  for (let i = 0; i < RUNS; i++) {
    const order = i % 2 === 0 ? ['player', 'bare'] : ['bare', 'player'];
    for (const side of order) {
      const r = side === 'player' ? await runPlayer(xvfb.display) : await runBare(xvfb.display);
      const f = figures(r);
      results[side].push(f);
      console.log(`${String(i + 1).padStart(3)}  ${side.padEnd(7)}  ${fmt(f.origin)}            ${fmt(f.fp)}       ${fmt(f.fcp)}                  ${fmt(f.raf)}    at report: ${screenOf(f.atReport)}`);
      await sleep(500);
    }
  }
} finally {
  xvfb.stop();
}

console.log('');
// Both sides must have painted the same screen for their times to compare: the same visible
// screen (name) when they reported, and pictures of their windows that differ no more than two
// launches of the reference differ from each other (plus a small margin).
const SAME_SCREEN_MARGIN = 0.03;
const bareNoise = Math.max(0, ...results.bare.slice(1).map((f, i) => difference(f.shot, results.bare[i].shot) ?? 0));
const same = [];
for (let i = 0; i < RUNS; i++) {
  const p = results.player[i];
  const b = results.bare[i];
  const d = difference(p.shot, b.shot);
  const sameName = (p.atReport?.screen ?? null) === (b.atReport?.screen ?? null);
  const ok = sameName && d !== null && d <= bareNoise + SAME_SCREEN_MARGIN;
  same.push(ok);
  if (!ok)
    console.log(`run ${i + 1}: NOT the same screen (picture difference ${d === null ? 'unknown' : d.toFixed(3)}, reference to reference ${bareNoise.toFixed(3)}): player ${screenOf(p.atReport)} | reference ${screenOf(b.atReport)}`);
}
const kept = same.filter(Boolean).length;
console.log(`same screen painted on both sides in ${kept} of ${RUNS} runs (window pictures within ${(bareNoise + SAME_SCREEN_MARGIN).toFixed(3)} RMSE, same visible screen); only those runs are counted`);
if (kept === 0) {
  console.log('no run painted the same screen on both sides: the start-up times do not compare; no ratio is given');
  rmSync(shots, { recursive: true, force: true });
  process.exit(0);
}
for (const side of ['player', 'bare']) results[side] = results[side].filter((_, i) => same[i]);
if (process.env.KEEP_SHOTS) console.log(`window pictures kept in ${shots}`);
else rmSync(shots, { recursive: true, force: true });
const supported = results.player.every((f) => f.fcp !== null) && results.bare.every((f) => f.fcp !== null);
const metrics = supported ? ['fcp', 'raf'] : ['raf'];
for (const key of metrics) {
  const p = median(results.player.map((f) => f[key]));
  const b = median(results.bare.map((f) => f[key]));
  const name = key === 'fcp' ? 'first contentful paint' : 'first frame after DOMContentLoaded';
  console.log(`${name}: player median ${p.toFixed(0)} ms, bare web view median ${b.toFixed(0)} ms, ratio ${(p / b).toFixed(2)}x`);
}
{
  // Where the time goes: launch to the main page's navigation start (process, windows, mpv), then
  // navigation start to the first frame (page load in the web process).
  const nav = (side) => median(results[side].map((f) => f.origin));
  const load = (side) => median(results[side].map((f) => f.raf - f.origin));
  console.log(`launch to navigation start: player median ${nav('player').toFixed(0)} ms, bare web view median ${nav('bare').toFixed(0)} ms`);
  console.log(`navigation start to first frame: player median ${load('player').toFixed(0)} ms, bare web view median ${load('bare').toFixed(0)} ms`);
}
const key = metrics[0];
const ratio = median(results.player.map((f) => f[key])) / median(results.bare.map((f) => f[key]));
console.log(`STARTUP RATIO ${ratio.toFixed(2)} (${key === 'fcp' ? 'first contentful paint' : 'first frame after DOMContentLoaded'}, ${kept} of ${RUNS} runs each with the same screen, medians)`);
