// Idle benchmark: what the player costs while nobody touches it. Starts the real program (test
// build) on a private Xvfb display with a compositing manager and the demo settings, brings it to
// one screen, lets it settle, then counts the CPU time of the player's whole process tree (host,
// every WebKit process, mpv) over a window of wall-clock time, and reads each process's
// proportional set size (PSS) at the end.
//
// Usage: node bench.mjs [first-step|home|waiting|both|all|floor] [SECONDS]     (defaults: both, 60;
//        both = first-step and home, all = the three, floor = home and then the floor program)
// Environment: SETTLE_S (default 20) seconds of rest before the window starts;
//              OVZ_IDLE_JSON=path writes the figures as JSON as well;
//              OVZ_IDLE_ENV='{"NAME":"value"}' adds to the player's environment.

import { closeSync, openSync, readFileSync, readSync, readdirSync, writeFileSync } from 'node:fs';
import { execFileSync, spawn } from 'node:child_process';
import { loadavg } from 'node:os';
import { startXvfb, startCompositor, startHost, ensureDemo, vendor, sleep, descendants, screenshot, DEMO_ENV } from '../../host/tests/e2e/harness.mjs';

const which = process.argv[2] ?? 'both';
const SECONDS = Number(process.argv[3] ?? 60);
const SETTLE_S = Number(process.env.SETTLE_S ?? 20);
// Extra environment for the player, to try engine options: OVZ_IDLE_ENV='{"NAME":"value"}'.
const EXTRA_ENV = JSON.parse(process.env.OVZ_IDLE_ENV ?? '{}');
const HZ = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

// The main window reports the screen it shows, the device's MAC and key on the add-a-playlist
// screen, and then stops looking: the probe itself must not wake the page during the window.
const PROBE = `
if (__label === 'main') whenLoaded(async () => {
  const target = __TARGET__;
  let sentIdent = false;
  const timer = setInterval(() => {
    const screen = document.querySelector('[data-screen]');
    const name = screen ? screen.getAttribute('data-screen') : null;
    const mac = document.querySelector('[data-ident="mac"]')?.textContent ?? null;
    const key = document.querySelector('[data-ident="key"]')?.textContent ?? null;
    const focus = document.activeElement ? document.activeElement.getAttribute('data-sn-id') : null;
    if (name === 'addlist' && mac && key && !sentIdent) { sentIdent = true; report('ident', { mac, key }); }
    const phase = screen ? screen.getAttribute('data-phase') : null;
    if (name === target.screen && (!target.phase || phase === target.phase) && focus) {
      clearInterval(timer);
      report('arrived', { screen: phase ? name + '/' + phase : name, focus });
    }
  }, 250);
});`;

function statFields(path) {
  const stat = readFileSync(path, 'utf8');
  return { comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')), f: stat.slice(stat.lastIndexOf(')') + 2).split(' ') };
}

/** The tree: the host and every process below it, each with its name and start time. */
function tree(pid) {
  const out = [];
  for (const p of [{ pid }, ...descendants(pid)]) {
    try {
      const { comm, f } = statFields(`/proc/${p.pid}/stat`);
      out.push({ pid: p.pid, comm, start: Number(f[19]), ticks: Number(f[11]) + Number(f[12]) });
    } catch {}
  }
  return out;
}

/** CPU ticks (user + system) of every thread of `pid`, by thread name. */
function threadTicks(pid) {
  const out = new Map();
  let names;
  try {
    names = readdirSync(`/proc/${pid}/task`);
  } catch {
    return out;
  }
  for (const tid of names) {
    try {
      const { comm, f } = statFields(`/proc/${pid}/task/${tid}/stat`);
      out.set(tid, { comm, ticks: Number(f[11]) + Number(f[12]) });
    } catch {}
  }
  return out;
}

function rollup(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const kib = (name) => Number(text.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
    return { pss: kib('Pss'), rss: kib('Rss'), anon: kib('Pss_Anon'), file: kib('Pss_File'), uss: kib('Private_Clean') + kib('Private_Dirty') };
  } catch {
    return null;
  }
}

const PAGE = 4096;

/** The mappings of `pid` that hold the most PSS, summed by file ("[anon]" for the rest). */
function largestMappings(pid, count = 6) {
  const by = new Map();
  let current = '[anon]';
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const m = line.match(/^[0-9a-f]+-[0-9a-f]+ \S{4} \S+ \S+ \S+\s*(.*)$/);
      if (m) {
        current = m[1] && !m[1].startsWith('[') ? m[1].replace(/^.*\//, '') : '[anon]';
        continue;
      }
      const pss = line.match(/^Pss:\s+(\d+) kB/);
      if (pss) by.set(current, (by.get(current) ?? 0) + Number(pss[1]));
    }
  } catch {
    return [];
  }
  return [...by].sort((a, b) => b[1] - a[1]).slice(0, count);
}

/**
 * The physical pages of `pid` that may be shared with another process (file pages, shared memory),
 * from /proc/PID/pagemap. Private anonymous memory is left out: the kernel's Pss_Anon already
 * counts it right, since no process outside the tree can share it. Answers null when the page
 * frame numbers cannot be read (they read as 0 without CAP_SYS_ADMIN).
 */
function sharedPages(pid) {
  const pages = new Set();
  let fd;
  try {
    fd = openSync(`/proc/${pid}/pagemap`, 'r');
    let sawFrame = false;
    for (const line of readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n')) {
      const m = line.match(/^([0-9a-f]+)-([0-9a-f]+) (\S{4}) \S+ \S+ \S+\s*(.*)$/);
      if (!m) continue;
      const path = m[4];
      if (!(path && !path.startsWith('[')) && m[3][3] !== 's') continue;
      const first = parseInt(m[1], 16) / PAGE;
      const end = parseInt(m[2], 16) / PAGE;
      const CHUNK = 65536;
      const buf = Buffer.alloc(CHUNK * 8);
      for (let at = first; at < end; at += CHUNK) {
        const n = Math.min(CHUNK, end - at);
        const got = readSync(fd, buf, 0, n * 8, at * 8);
        for (let i = 0; i + 8 <= got; i += 8) {
          const hi = buf.readUInt32LE(i + 4);
          // Bit 63: present; bit 61: a file page or shared anonymous memory.
          if (!(hi & 0x80000000) || !(hi & 0x20000000)) continue;
          const frame = (hi & 0x7fffff) * 2 ** 32 + buf.readUInt32LE(i);
          if (frame) sawFrame = true;
          pages.add(frame);
        }
      }
    }
    return sawFrame ? pages : null;
  } catch {
    return null;
  } finally {
    if (fd !== undefined) closeSync(fd);
  }
}

/**
 * Processes outside the tree that share our libraries as no ordinary desktop does: any program
 * that maps WebKit or JavaScriptCore (another player, a test program, a browser built on WebKit),
 * any mpv, and any X server but the one this benchmark started (Xvfb loads Mesa as we do).
 */
function otherPlayers(treePids) {
  const own = new Set(descendants(process.pid).map((d) => d.pid));
  const out = [];
  for (const name of readdirSync('/proc')) {
    const pid = Number(name);
    if (!/^\d+$/.test(name) || treePids.includes(pid) || pid === process.pid) continue;
    try {
      const comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (comm === 'mpv' || (comm === 'Xvfb' && !own.has(pid))) out.push(pid);
      else if (/libwebkit2gtk|libjavascriptcoregtk|libwebkitgtk/.test(readFileSync(`/proc/${pid}/maps`, 'utf8'))) out.push(pid);
    } catch {}
  }
  return out;
}

/** How many mappings the machine has of each page frame (/proc/kpagecount). */
function mapCounts(frames) {
  const out = new Map();
  const fd = openSync('/proc/kpagecount', 'r');
  const buf = Buffer.alloc(8);
  try {
    for (const f of frames) {
      readSync(fd, buf, 0, 8, f * 8);
      out.set(f, Number(buf.readBigUInt64LE(0)));
    }
  } finally {
    closeSync(fd);
  }
  return out;
}

/**
 * PSS as it would read on a machine where no other WebKit program, mpv or X server runs. The
 * kernel divides a file page among every process of the machine that maps it, so our PSS falls
 * whenever another WebKit program maps the same libraries: the same build reads a hundred MiB
 * apart depending on what else runs. Here each shared page is divided among its mappings less
 * those of such processes (otherPlayers); sharing with the rest of the system (our own X server,
 * desktop services) stays as the kernel counts it. Answers pid -> KiB, or null when page frames
 * cannot be read (root only).
 */
function quietPss(treePids, rollups) {
  const sets = new Map();
  for (const pid of treePids) {
    const set = sharedPages(pid);
    if (!set) return null;
    sets.set(pid, set);
  }
  const others = new Map();
  for (const pid of otherPlayers(treePids)) {
    for (const f of sharedPages(pid) ?? []) others.set(f, (others.get(f) ?? 0) + 1);
  }
  const all = new Set();
  for (const set of sets.values()) for (const f of set) all.add(f);
  const counts = mapCounts(all);
  const out = new Map();
  for (const [pid, set] of sets) {
    let shared = 0;
    for (const f of set) shared += 1 / Math.max(1, (counts.get(f) ?? 1) - (others.get(f) ?? 0));
    out.set(pid, (rollups.get(pid)?.anon ?? 0) + (shared * PAGE) / 1024);
  }
  return out;
}

/** Names the processes: web processes in the order they started (main, then the windows over the picture). */
function roles(procs) {
  const webs = procs.filter((p) => p.comm.startsWith('WebKitWebProces')).sort((a, b) => a.start - b.start);
  const webNames = webs.length === 1 ? ['web (all windows)'] : ['web (main)', 'web (controls)', 'web (osd)'];
  return new Map(
    procs.map((p) => {
      if (p.comm.startsWith('WebKitWebProces')) return [p.pid, webNames[webs.indexOf(p)] ?? `web #${webs.indexOf(p) + 1}`];
      if (p.comm.startsWith('WebKitNetworkPr')) return [p.pid, 'network'];
      if (p.comm === 'mpv') return [p.pid, 'mpv'];
      return [p.pid, p.comm.startsWith('orvenza') ? 'host' : p.comm];
    }),
  );
}

// The arguments the player gave mpv in the last run, for the floor (its own --wid and IPC path
// are put back in place).
let playerMpvArgs = null;

/**
 * The floor: bench/idle/floor.c, one GTK window with one WebKitGTK view of a blank page (the
 * player's engine settings) and an idle mpv started with the player's own arguments. What any
 * player built on these parts holds, whatever its page does.
 */
async function startFloor() {
  if (!playerMpvArgs) throw new Error('the floor needs a run of the player first (scenario "floor" runs "home" before it)');
  const exe = '/tmp/ovz-idle-floor';
  execFileSync('sh', ['-c', `cc -O2 -o ${exe} "$1" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)`, 'sh', new URL('./floor.c', import.meta.url).pathname]);
  const args = playerMpvArgs.map((a) => (a.startsWith('--wid=') ? '--wid={wid}' : a.startsWith('--input-ipc-server=') ? `--input-ipc-server=/tmp/ovz-idle-floor-${process.pid}.sock` : a));
  const proc = spawn(exe, ['--', ...args], { env: { ...process.env, DISPLAY: x.display }, stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => d.toString().includes('ready') && resolve());
    proc.on('exit', (code) => reject(new Error(`the floor program ended (${code})`)));
  });
  return {
    proc,
    arrived: { screen: 'blank page', focus: 'none' },
    async stop() {
      const children = descendants(proc.pid);
      proc.kill('SIGTERM');
      for (const c of children) try { process.kill(c.pid, 'SIGTERM'); } catch {}
    },
  };
}

async function bring(scenario) {
  const run = scenario === 'floor' ? await startFloor() : await startPlayer(scenario);
  try {
    return await measure(scenario, run);
  } finally {
    await run.stop();
  }
}

async function startPlayer(scenario) {
  const target = { home: { screen: 'home' }, 'first-step': { screen: 'addlist' }, waiting: { screen: 'gate', phase: 'need_playlist' } }[scenario];
  if (!target) throw new Error(`unknown scenario ${scenario}`);
  const host = await startHost({ display: x.display, script: PROBE.replace('__TARGET__', JSON.stringify(target)), env: { ...DEMO_ENV, ...EXTRA_ENV } });
  try {
    if (scenario === 'waiting') {
      // A device the vendor gives no list at all, not even its demo list: the device gate waits
      // for one, with its spinner, for as long as the user takes.
      const ident = await host.waitReport('main:ident', 60000);
      await vendor('POST', '/demo/devices', { mac: ident.mac, demo: false });
    }
    if (scenario === 'home') {
      // A playlist of the user's own, added from outside as the vendor site does: the open
      // add-a-playlist screen's fast poll brings the page home by itself.
      const ident = await host.waitReport('main:ident', 60000);
      await vendor('POST', '/demo/playlists', {
        mac: ident.mac,
        device_key: ident.key,
        type: 'xc',
        name: 'Demo panel',
        server: 'http://panel.demo.test',
        username: 'demo',
        password: 'demo',
      });
    }
    const arrived = await host.waitReport('main:arrived', 60000);
    const mpv = descendants(host.proc.pid).find((d) => statFields(`/proc/${d.pid}/stat`).comm === 'mpv');
    if (mpv) playerMpvArgs = readFileSync(`/proc/${mpv.pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
    return { proc: host.proc, arrived, stop: () => host.stop() };
  } catch (e) {
    await host.stop();
    throw e;
  }
}

async function measure(scenario, { proc, arrived }) {
  await sleep(SETTLE_S * 1000);

  // The X server and the compositing manager work for every repaint too; they are no part of
  // the player's tree and are reported apart.
  const display = () =>
    descendants(process.pid)
      .map((d) => {
        try {
          const { comm, f } = statFields(`/proc/${d.pid}/stat`);
          return { pid: d.pid, comm, ticks: Number(f[11]) + Number(f[12]) };
        } catch {
          return null;
        }
      })
      .filter((d) => d && (d.comm === 'Xvfb' || d.comm === 'xcompmgr'));
  const displayBefore = display();
  const before = tree(proc.pid);
  const hostThreadsBefore = threadTicks(proc.pid);
  const webThreadsBefore = new Map(before.filter((p) => p.comm.startsWith('WebKitWebProces')).map((p) => [p.pid, threadTicks(p.pid)]));
  const loadBefore = loadavg()[0];
  const t0 = performance.now();
  await sleep(SECONDS * 1000);
  const load = [loadBefore, loadavg()[0]];
  const elapsed = (performance.now() - t0) / 1000;
  const after = tree(proc.pid);
  const displayCpu = display().map((d) => ({
    comm: d.comm,
    cpu: (100 * (d.ticks - (displayBefore.find((b) => b.pid === d.pid)?.ticks ?? d.ticks))) / (HZ * elapsed),
  }));
  const memory = new Map(after.map((p) => [p.pid, rollup(p.pid)]));
  const others = otherPlayers(after.map((p) => p.pid)).length;
  const alone = quietPss(after.map((p) => p.pid), memory);
  const largest = new Map(after.map((p) => [p.pid, largestMappings(p.pid)]));
  // What the screen showed at the end of the window, to see that the focus ring rests.
  const shot = screenshot(x.display, `idle-${scenario}`);

  const name = roles(after);
  const rows = after.map((p) => {
    const was = before.find((b) => b.pid === p.pid && b.start === p.start);
    const ticks = p.ticks - (was ? was.ticks : 0);
    return { role: name.get(p.pid), pid: p.pid, cpu: (100 * ticks) / (HZ * elapsed), ...memory.get(p.pid), alone: alone?.get(p.pid) ?? null, largest: largest.get(p.pid) };
  });
  // Processes that ended inside the window still spent their ticks; they are few and small.
  const gone = before.filter((b) => !after.some((p) => p.pid === b.pid && p.start === b.start));

  const busy = (pid, was) => {
    const now = threadTicks(pid);
    return [...now]
      .map(([tid, t]) => ({ tid, comm: t.comm, ticks: t.ticks - (was?.get(tid)?.ticks ?? 0) }))
      .filter((t) => t.ticks > 0)
      .sort((a, b) => b.ticks - a.ticks)
      .slice(0, 6);
  };
  const threads = { host: busy(proc.pid, hostThreadsBefore) };
  for (const [pid, was] of webThreadsBefore) threads[name.get(pid) ?? pid] = busy(pid, was);

  return { scenario, screen: arrived.screen, focus: arrived.focus, seconds: elapsed, load, others, shot, displayCpu, rows, gone: gone.map((g) => g.comm), threads };
}

function print(r) {
  const total = r.rows.reduce(
    (s, p) => ({ cpu: s.cpu + p.cpu, pss: s.pss + (p.pss ?? 0), uss: s.uss + (p.uss ?? 0), alone: s.alone + (p.alone ?? 0) }),
    { cpu: 0, pss: 0, uss: 0, alone: 0 },
  );
  const hasAlone = r.rows.every((p) => p.alone !== null);
  console.log(`\n== ${r.scenario}: screen "${r.screen}" (focus ${r.focus}), ${r.seconds.toFixed(1)} s after ${SETTLE_S} s of rest; machine load ${r.load.map((l) => l.toFixed(1)).join(' -> ')}`);
  console.log(`other WebKit programs, mpv or X servers on the machine while measuring: ${r.others}`);
  console.log('process              pid      CPU %   PSS MiB  (anon   file)  USS MiB  RSS MiB  quiet-PSS MiB');
  for (const p of r.rows.sort((a, b) => a.role.localeCompare(b.role))) {
    const mib = (k) => (k / 1024).toFixed(1).padStart(7);
    console.log(`${p.role.padEnd(20)} ${String(p.pid).padEnd(8)} ${p.cpu.toFixed(2).padStart(5)}  ${mib(p.pss ?? 0)}  ${mib(p.anon ?? 0)} ${mib(p.file ?? 0)}  ${mib(p.uss ?? 0)}  ${mib(p.rss ?? 0)}  ${p.alone === null ? '    n/a' : mib(p.alone)}`);
  }
  console.log(`${'TOTAL'.padEnd(20)} ${''.padEnd(8)} ${total.cpu.toFixed(2).padStart(5)}  ${(total.pss / 1024).toFixed(1).padStart(7)}  ${''.padStart(15)}  ${(total.uss / 1024).toFixed(1).padStart(7)}  ${''.padStart(7)}  ${hasAlone ? (total.alone / 1024).toFixed(1).padStart(7) : '    n/a'}`);
  if (!hasAlone) console.log('quiet-PSS needs page frame numbers (root): not available');
  console.log(`outside the tree: ${r.displayCpu.map((d) => `${d.comm} ${d.cpu.toFixed(2)} % CPU`).join(', ')}`);
  console.log(`screenshot at the end of the window: ${r.shot}`);
  if (r.gone.length) console.log(`ended during the window: ${r.gone.join(', ')}`);
  console.log('largest mappings by PSS (MiB):');
  for (const p of r.rows) console.log(`  ${p.role}: ${p.largest.map(([f, k]) => `${f}=${(k / 1024).toFixed(1)}`).join(' ')}`);
  console.log('busiest threads (ticks of 1/' + HZ + ' s in the window):');
  for (const [who, list] of Object.entries(r.threads)) {
    console.log(`  ${who}: ${list.map((t) => `${t.comm}=${t.ticks}`).join(' ') || 'none'}`);
  }
  return { ...r, totalCpu: total.cpu, totalPssMiB: total.pss / 1024, totalUssMiB: total.uss / 1024, totalQuietPssMiB: hasAlone ? total.alone / 1024 : null };
}

let x;
let compositor;
const results = [];
try {
  await ensureDemo();
  await vendor('DELETE', '/demo/faults');
  x = await startXvfb();
  compositor = await startCompositor(x.display);
  const scenarios = { both: ['first-step', 'home'], all: ['first-step', 'home', 'waiting'], floor: ['home', 'floor'] }[which] ?? [which];
  for (const s of scenarios) results.push(print(await bring(s)));
} finally {
  compositor?.stop();
  x?.stop();
}
if (process.env.OVZ_IDLE_JSON) writeFileSync(process.env.OVZ_IDLE_JSON, JSON.stringify(results, null, 2));
console.log('\nsummary: ' + results.map((r) => `${r.scenario} ${r.totalCpu.toFixed(2)} % CPU, ${r.totalPssMiB.toFixed(1)} MiB PSS, ${r.totalQuietPssMiB?.toFixed(1) ?? 'n/a'} MiB quiet-PSS`).join('; '));
