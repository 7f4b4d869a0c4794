// Runs the real executable on a private Xvfb display with a private profile, and reads what the
// page reports through the host log. Used by the *.e2e.mjs suites under node:test.

import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(here, '../../..');
export const EXE = join(ROOT, 'build', 'orvenza-player');
// The test build: the same program plus the page-script hook; used only when a suite injects one.
export const EXE_E2E = join(ROOT, 'build', 'orvenza-player-e2e');
export const ARTEFACTS = join(ROOT, 'artefacts', 'host');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The display set-up of this run: "plain" (Xvfb alone, as a bare X server or a minimal session
// has) or "composited" (Xvfb with a compositing manager, as most desktops have). The test command
// runs the suites in both. Read by the suites only: the player is never told.
const DISPLAY_SETUP = process.env.OVZ_E2E_DISPLAY_SETUP === 'composited' ? 'composited' : 'plain';
const compositors = new Map();

/**
 * Starts Xvfb on a free display, with a compositing manager when the run is "composited"; answers
 * { display, stop }.
 */
export async function startXvfb(width = 1920, height = 1080) {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((res, rej) => {
    let text = '';
    const timer = setTimeout(() => rej(new Error('Xvfb did not start')), 10000);
    proc.stdio[3].on('data', (d) => {
      text += d.toString();
      if (text.includes('\n')) {
        clearTimeout(timer);
        res(':' + text.trim());
      }
    });
    proc.on('exit', () => rej(new Error('Xvfb exited')));
  });
  const compositor = DISPLAY_SETUP === 'composited' ? await startCompositor(display) : null;
  return {
    display,
    stop: () => {
      compositor?.stop();
      try {
        proc.kill('SIGTERM');
      } catch {}
    },
  };
}

/**
 * Starts a compositing manager on `display`, as any desktop has one: without it X has no
 * transparent windows, and the windows the host keeps over the picture would be opaque.
 * Answers { stop }, which ends that process only.
 */
export async function startCompositor(display) {
  // One per display: a composited run has started it with the display already.
  if (compositors.has(display)) return { stop: () => {} };
  const proc = spawn('xcompmgr', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  const failed = await new Promise((res) => {
    const timer = setTimeout(() => res(null), 300);
    proc.on('error', (e) => {
      clearTimeout(timer);
      res(e);
    });
    proc.on('exit', (code) => {
      clearTimeout(timer);
      res(new Error(`xcompmgr exited with ${code}`));
    });
  });
  if (failed) throw new Error(`no compositing manager (install xcompmgr): ${failed.message}`);
  compositors.set(display, proc);
  return {
    stop: () => {
      compositors.delete(display);
      if (proc.exitCode === null) {
        try {
          proc.kill('SIGTERM');
        } catch {}
      }
    },
  };
}

/**
 * Starts the player. `script` (optional) is a page script injected into every window after the
 * bridge; it reports with report(label, value), which lands in the host log as "E2E <json>".
 */
export async function startHost({ display, script, env = {}, profile, exe } = {}) {
  const dir = profile ?? mkdtempSync(join(tmpdir(), 'ovz-e2e-'));
  const tmp = join(dir, 'tmp');
  mkdirSync(tmp, { recursive: true });
  mkdirSync(join(dir, 'config', 'com.orvenza.player'), { recursive: true });
  const dohFile = join(dir, 'config', 'com.orvenza.player', 'doh.json');
  if (!existsSync(dohFile)) writeFileSync(dohFile, '{"provider":0}');
  const childEnv = {
    ...withoutRunSettings(process.env),
    DISPLAY: display,
    HOME: dir,
    XDG_CONFIG_HOME: join(dir, 'config'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_RUNTIME_DIR: '',
    TMPDIR: tmp,
    ...env,
  };
  if (script) {
    const file = join(dir, 'probe.js');
    writeFileSync(file, PROBE_PRELUDE + '\n' + script);
    childEnv.OVZ_TEST_INIT_SCRIPT = file;
  }
  // `exe`: another build of the program (an installed package, say).
  const proc = spawn(exe ?? (script ? EXE_E2E : EXE), [], { env: childEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  let stdout = '';
  proc.stderr.on('data', (d) => (stderr += d.toString()));
  proc.stdout.on('data', (d) => {
    if (stdout.length < 1 << 20) stdout += d.toString();
  });
  const exited = new Promise((r) => proc.on('exit', (code, signal) => r({ code, signal })));
  // The host log lives in the user's private runtime folder; with no XDG_RUNTIME_DIR that is
  // orvenza-<uid> under the temporary folder.
  const runtimeDir = childEnv.XDG_RUNTIME_DIR || join(tmp, `orvenza-${process.getuid()}`);
  const logPath = join(runtimeDir, 'orvenza-mpv.log');
  const host = {
    proc,
    dir,
    logPath,
    exited,
    stderr: () => stderr,
    /** Standard output so far (the pages' console with OVZ_PAGE_CONSOLE=1). */
    stdout: () => stdout,
    log: () => (existsSync(logPath) ? readFileSync(logPath, 'utf8') : ''),
    /** Reports of the page's probe script, parsed. */
    reports: () =>
      host
        .log()
        .split('\n')
        .map((l) => l.match(/E2E (\{.*\})$/))
        .filter(Boolean)
        .map((m) => JSON.parse(m[1])),
    async waitReport(label, timeoutMs = 30000) {
      const until = Date.now() + timeoutMs;
      while (Date.now() < until) {
        const found = host.reports().find((r) => r.label === label);
        if (found) return found.value;
        if (proc.exitCode !== null) throw new Error('host exited: ' + stderr);
        await sleep(100);
      }
      throw new Error(`no report "${label}" within ${timeoutMs} ms; log:\n${host.log()}\nstderr:\n${stderr}`);
    },
    async waitLog(re, timeoutMs = 30000) {
      const until = Date.now() + timeoutMs;
      while (Date.now() < until) {
        const m = host.log().match(re);
        if (m) return m;
        await sleep(100);
      }
      throw new Error(`log never matched ${re}; exit: ${proc.exitCode} ${proc.signalCode}; log:\n${host.log()}\nstderr:\n${stderr}`);
    },
    async stop() {
      // The host's own children (mpv, WebKit's processes), noted while the host still parents them.
      const children = proc.exitCode === null ? descendants(proc.pid) : [];
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        const t = setTimeout(() => proc.kill('SIGKILL'), 5000);
        await exited;
        clearTimeout(t);
      }
      // Leave no mpv or web process of this run behind: only those the host started, by PID.
      endProcesses(children);
      // A profile made for this run goes with it; one passed in belongs to the caller.
      if (!profile) rmSync(dir, { recursive: true, force: true });
    },
  };
  return host;
}

/** The environment without this run's own settings (OVZ_E2E_*), which are not the player's. */
export function withoutRunSettings(env) {
  return Object.fromEntries(Object.entries(env).filter(([k]) => !k.startsWith('OVZ_E2E_')));
}

/** Start time of a process (clock ticks after boot), or null when it is gone. */
function startTime(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
  } catch {
    return null;
  }
}

/**
 * Every process below `pid`, each with its start time so that a PID reused after it ended is
 * never mistaken for it.
 */
export function descendants(pid) {
  const parentOf = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parentOf.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const found = [];
  const below = new Set([pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [child, parent] of parentOf) {
      if (below.has(parent) && !below.has(child)) {
        below.add(child);
        found.push({ pid: child, start: startTime(child) });
        grew = true;
      }
    }
  }
  return found;
}

/** Ends the given processes (from descendants()) that are still the same processes. */
export function endProcesses(list) {
  for (const { pid, start } of list) {
    if (start !== null && startTime(pid) === start) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {}
    }
  }
}

/** Saves a screenshot of the whole display as artefacts/host/<name>.png. */
export function screenshot(display, name) {
  mkdirSync(ARTEFACTS, { recursive: true });
  const file = join(ARTEFACTS, `${name}.png`);
  execFileSync('import', ['-display', display, '-window', 'root', file]);
  return file;
}

/** Sends key presses to the focused window, as a user at the keyboard would. */
export function keys(display, ...names) {
  execFileSync('xdotool', ['key', '--delay', '120', ...names], { env: { ...process.env, DISPLAY: display } });
}

/** CPU time (user + system, clock ticks) used so far by a process. */
export function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);
}

// Page-side helpers available to probe scripts.
const PROBE_PRELUDE = `
const __label = /[?&]osd=1/.test(location.search) ? 'osd' : /[?&]controls=1/.test(location.search) ? 'controls' : 'main';
function report(name, value) {
  window.__OVZ__.invoke('jurnal_pagina', { mesaj: 'E2E ' + JSON.stringify({ label: __label + ':' + name, value }) }).catch(() => {});
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function outcome(promise) {
  try { return { ok: await promise }; } catch (e) { return { err: e === null ? null : String(e) }; }
}
function whenLoaded(fn) {
  const run = () => setTimeout(() => fn().catch((e) => report('crash', String(e && e.stack || e))), 300);
  if (document.readyState === 'complete') run(); else window.addEventListener('load', run);
}
`;

// The demo environment, through its one client.
export { VENDOR, DEMO_ENV, ensureDemo, demoAdmin as vendor } from '../../../tools/demo/client.mjs';

/** The state reports of a host's main window ("main:state", sent by a suite's page script), oldest first. */
export function mainStates(host) {
  return host.reports().filter((r) => r.label === 'main:state').map((r) => r.value);
}

/**
 * Waits until the latest main-window state of `host` satisfies `pred` and answers it. Fails at once
 * when the host has exited, and on time-out lists the last `shown` states.
 */
export async function waitForState(host, pred, timeoutMs = 20000, shown = 15) {
  const until = Date.now() + timeoutMs;
  while (Date.now() < until) {
    const last = mainStates(host).at(-1);
    if (last && pred(last)) return last;
    if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
    await sleep(100);
  }
  const lines = mainStates(host).slice(-shown).map((s) => JSON.stringify(s));
  throw new Error(`no such state within ${timeoutMs} ms; last states:\n${lines.join('\n')}`);
}

/** The X id of the player's main window; exactly one must be shown. */
export function mainWindowId(display) {
  const env = { ...process.env, DISPLAY: display };
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvenza Player$'], { env }).toString().trim().split('\n');
  if (ids.length !== 1) throw new Error(`main windows: ${ids.join(', ')}`);
  return ids[0];
}

/**
 * Gives the keyboard to the main window, as a window manager does for the window the user works
 * in. A bare X server has none: keys would go to whatever window is under the pointer, and during
 * playback that is the video host window, which passes no keys on. Answers the window's id.
 */
export function focusMainWindow(display) {
  const id = mainWindowId(display);
  execFileSync('xdotool', ['windowfocus', '--sync', id], { env: { ...process.env, DISPLAY: display } });
  return id;
}

/** Map state and absolute geometry of an X window, from xwininfo. */
export function windowInfo(display, xid) {
  const text = execFileSync('xwininfo', ['-id', String(xid)], { env: { ...process.env, DISPLAY: display } }).toString();
  const num = (re) => Number(text.match(re)?.[1]);
  return {
    mapped: /Map State:\s+IsViewable/.test(text),
    x: num(/Absolute upper-left X:\s+(-?\d+)/),
    y: num(/Absolute upper-left Y:\s+(-?\d+)/),
    w: num(/Width:\s+(\d+)/),
    h: num(/Height:\s+(\d+)/),
  };
}
