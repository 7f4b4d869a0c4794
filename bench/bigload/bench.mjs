// The longest main-thread stall of the real player while a big panel answer loads and while a
// 100,000-channel line opens in the live browser. Per run, on a fresh profile:
//   load: from the page asking for the live streams (the home screen's own warm-up) until 3 s after
//         it has the list;
//   open: from Enter on the Live TV tile until 3 s after the first channel rows are painted.
// Lines: `huge` (a panel of our own beside the shared one, OVZ_DEMO_BIG_LIVE channels, about 40 MB
// of get_live_streams) and `big` (the shared demo panel's 100,000-channel line, about 30 MB).
//
// Usage: node bench.mjs [RUNS] [LINES]     LINES: comma-separated from huge, big, rows, small (the default: all)

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startXvfb, startHost, sleep, vendor, descendants, ROOT, DEMO_ENV } from '../../host/tests/e2e/harness.mjs';
import { demoUp, STATE_PROBE, focusMainWindow, key, focusLiveTile } from '../livezap/session.mjs';

const RUNS = Number(process.argv[2] ?? 3);
const LINES = (process.argv[3] ?? 'huge,big,rows,small').split(',');
const HUGE_COUNT = Number(process.env.BIGLOAD_CHANNELS ?? 135000);
const HUGE_PORT = Number(process.env.BIGLOAD_PORT ?? 18080);
// BIGLOAD_DELIVERY=1 adds, after each opening, the body fetched again by the loader worker and by
// the page without any decoding: what carrying the bytes alone costs the main thread.
const DELIVERY = process.env.BIGLOAD_DELIVERY === '1';
const here = dirname(fileURLToPath(import.meta.url));
const pageProbe = readFileSync(join(here, 'probe.js'), 'utf8') + (process.env.BIGLOAD_EXTRA ? '\n' + readFileSync(process.env.BIGLOAD_EXTRA, 'utf8') : '');
const log = (...a) => console.log(...a);

const CONTROL_COUNT = 5000;
const LINE = {
  huge: { server: `http://panel.demo.test:${HUGE_PORT}`, username: 'big', password: 'big', what: `${HUGE_COUNT.toLocaleString('en-US')} channels, own panel`, own: HUGE_COUNT, port: HUGE_PORT },
  // 5,000 channels in the same 50 groups: a group fills the 80 rows drawn at first, like the big
  // lines, from a list too small to cost anything. The floor for opening a full screen of rows.
  rows: { server: `http://panel.demo.test:${HUGE_PORT + 1}`, username: 'big', password: 'big', what: '5,000 channels, own panel', own: CONTROL_COUNT, port: HUGE_PORT + 1 },
  big: { server: 'http://panel.demo.test', username: 'big', password: 'big', what: '100,000 channels, shared panel' },
  // The same screens on a line of a few dozen channels: what loading and opening cost whatever the size.
  small: { server: 'http://panel.demo.test', username: 'demo', password: 'demo', what: 'the demo line, a few dozen channels' },
};

/**
 * A demo panel of our own on another port of the panel's address, inside the demo namespace, with
 * a bigger large account. Its cache is private (the shared media linked in, the list written there).
 */
async function startOwnPanel(line) {
  const cache = mkdtempSync(join(tmpdir(), 'ovz-bigload-panel-'));
  const media = process.env.OVZ_DEMO_MEDIA ?? join(ROOT, 'tools/demo/.cache/media');
  if (!existsSync(join(media, 'manifest.json'))) throw new Error(`no demo media at ${media} (run tools/demo/up.sh, or set OVZ_DEMO_MEDIA)`);
  symlinkSync(media, join(cache, 'media'));
  mkdirSync(join(cache, 'lists'));
  const proc = spawn('ip', ['netns', 'exec', 'ovzdemo', 'env', `OVZ_DEMO_CACHE=${cache}`, `OVZ_DEMO_BIG_LIVE=${line.own}`,
    `OVZ_DEMO_PANEL_PORTS=${line.port}`, process.execPath, join(ROOT, 'tools/demo/serve.mjs'), 'panel', '203.0.113.20'], { stdio: ['ignore', 'ignore', 'inherit'] });
  const url = `${line.server}/player_api.php?username=big&password=big&action=get_live_categories`;
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(url, { signal: AbortSignal.timeout(2000) })).ok) break;
    } catch {}
    if (i > 100 || proc.exitCode !== null) throw new Error('own panel did not start');
    await sleep(200);
  }
  // Build its list once before the timed runs (the first request writes it to the cache).
  const body = await (await fetch(`${line.server}/player_api.php?username=big&password=big&action=get_live_streams`)).arrayBuffer();
  return {
    bytes: body.byteLength,
    stop() {
      // `ip netns exec` hands over to node (exec), so this PID is the server's.
      proc.kill('SIGTERM');
      rmSync(cache, { recursive: true, force: true });
    },
  };
}

/**
 * Samples the CPU time of every web process's main thread (schedstat: nanoseconds on a CPU), so
 * that each frame gap can be split into time the page's main thread spent working and time it
 * waited for a CPU. On a busy machine a gap can be long although the page did little in it.
 */
function cpuSampler(hostPid) {
  const series = new Map(); // pid -> [[wall ms, cpu ns], ...]
  let pids = [];
  const find = () => {
    pids = descendants(hostPid)
      .map((d) => d.pid)
      .filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces');
        } catch {
          return false;
        }
      });
  };
  find();
  const finder = setInterval(find, 500);
  // The host's own main thread too (the UI process: it answers the fetch scheme and takes the web
  // process's painted frames to the screen), kept apart from the web processes.
  const hostSeries = [];
  const sampler = setInterval(() => {
    const now = performance.timeOrigin + performance.now();
    for (const pid of [...pids, hostPid]) {
      try {
        const ns = Number(readFileSync(`/proc/${pid}/task/${pid}/schedstat`, 'utf8').split(' ')[0]);
        if (pid === hostPid) {
          hostSeries.push([now, ns]);
          continue;
        }
        if (!series.has(pid)) series.set(pid, []);
        series.get(pid).push([now, ns]);
      } catch {}
    }
  }, 3);
  const at = (samples, t) => {
    // Cumulative CPU at wall time t, interpolated between the samples around it.
    let lo = 0;
    let hi = samples.length - 1;
    if (t <= samples[0][0]) return samples[0][1];
    if (t >= samples[hi][0]) return samples[hi][1];
    while (hi - lo > 1) {
      const mid = (lo + hi) >> 1;
      if (samples[mid][0] <= t) lo = mid;
      else hi = mid;
    }
    const [t0, c0] = samples[lo];
    const [t1, c1] = samples[hi];
    return c0 + ((c1 - c0) * (t - t0)) / (t1 - t0 || 1);
  };
  return {
    /** Milliseconds of main-thread CPU in [from, to] of the busiest web process. */
    busy(from, to) {
      let most = 0;
      for (const samples of series.values()) {
        if (samples.length < 2) continue;
        most = Math.max(most, (at(samples, to) - at(samples, from)) / 1e6);
      }
      return Math.round(most);
    },
    /** Milliseconds of the host main thread's CPU in [from, to]. */
    hostBusy(from, to) {
      return hostSeries.length < 2 ? 0 : Math.round((at(hostSeries, to) - at(hostSeries, from)) / 1e6);
    },
    stop() {
      clearInterval(finder);
      clearInterval(sampler);
    },
  };
}

async function waitFor(pred, timeoutMs, what, host) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const v = pred();
    if (v) return v;
    if (Date.now() > until) throw new Error(`no ${what} within ${timeoutMs} ms`);
    if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
    await sleep(100);
  }
}

async function oneRun(display, name) {
  const line = LINE[name];
  const script = (DELIVERY ? 'window.__bigloadDeliveries = true;\n' : '') + STATE_PROBE + '\n' + pageProbe;
  const host = await startHost({ display, script, env: DEMO_ENV });
  const states = () => host.reports().filter((r) => r.label === 'main:state').map((r) => r.value);
  const events = () => host.reports().filter((r) => r.label === 'main:event').map((r) => r.value);
  const gaps = () => host.reports().filter((r) => r.label === 'main:gaps').flatMap((r) => r.value);
  const holds = () => host.reports().filter((r) => r.label === 'main:holds').flatMap((r) => r.value);
  const cpu = cpuSampler(host.proc.pid);
  const session = { current: () => states().at(-1) ?? {}, stateCount: () => states().length };
  session.waitState = async (pred, timeoutMs = 30000, from = 0) => waitFor(() => states().slice(from).find(pred), timeoutMs, 'state', host);
  try {
    const add = await session.waitState((s) => s.screen === 'addlist' && s.mac && s.key, 60000);
    await vendor('POST', '/demo/playlists', { mac: add.mac, device_key: add.key, type: 'xc', name: `Bench ${name}`, server: line.server, username: line.username, password: line.password });
    await session.waitState((s) => s.screen === 'home' && s.focus, 60000);
    focusMainWindow(display);

    const asked = await waitFor(() => events().find((e) => e.name === 'asked'), 60000, 'request for the list', host);
    const read = await waitFor(() => events().find((e) => e.name === 'read'), 180000, 'list read', host);
    await sleep(3000);
    const loadEnd = read.at + 3000;

    await focusLiveTile(session, display);
    await sleep(2000);
    key(display, 'Return');
    const enter = await waitFor(() => events().find((e) => e.name === 'enter'), 10000, 'Enter on Live TV', host);
    const rows = await waitFor(() => events().find((e) => e.name === 'rows'), 180000, 'channel rows', host);
    await sleep(3500);
    const openEnd = rows.paintedAt + 3000;
    let delivered = [];
    if (DELIVERY) {
      delivered = await waitFor(() => {
        const d = events().filter((e) => e.name === 'delivered');
        return d.some((e) => e.via === 'page' || e.skipped || e.error) && d;
      }, 240000, 'delivery runs', host);
      await sleep(600);
    }

    const all = gaps();
    const inside = (lo, hi) => all.filter(([start, ms]) => start + ms >= lo && start <= hi);
    const longest = (list) => list.reduce((m, g) => Math.max(m, g[1]), 0);
    // The main thread's own work inside each frame gap (the rest of the gap it waited for a CPU).
    const worked = (list) => list.reduce((m, g) => Math.max(m, cpu.busy(g[0], g[0] + g[1])), 0);
    // The longest task: the main thread's CPU time between two ticks of a 4 ms timer.
    const allHolds = holds();
    const task = (lo, hi) => worked(allHolds.filter(([start, ms]) => start + ms >= lo && start <= hi));
    const load = inside(asked.at, loadEnd);
    const open = inside(enter.at, openEnd);
    const r = {
      name,
      via: read.via,
      size: read.via === 'page' ? `${(read.chars / 1e6).toFixed(1)} M chars` : `${read.items} items`,
      readMs: read.at - asked.at,
      loadLongest: longest(load),
      loadOver50: load.filter((g) => g[1] >= 50).length,
      rowsMs: rows.paintedAt - enter.at,
      rowCount: rows.count,
      openLongest: longest(open),
      openOver50: open.filter((g) => g[1] >= 50).length,
      loadGaps: load.map((g) => g[1]),
      openGaps: open,
      loadWorked: worked(load),
      openWorked: worked(open),
      loadTask: task(asked.at, loadEnd),
      openTask: task(enter.at, openEnd),
      idleLongest: longest(inside(enter.at - 1500, enter.at - 1)),
      idleTask: task(enter.at - 1500, enter.at - 1),
    };
    log(
      `${name.padEnd(5)} list read by the ${r.via} (${r.size}) ${r.readMs} ms after asking; longest stall loading ${r.loadLongest} ms (${r.loadOver50} >= 50 ms); ` +
        `Enter -> rows ${r.rowsMs} ms (${r.rowCount} rows); longest stall opening ${r.openLongest} ms (${r.openOver50} >= 50 ms)  [load avg ${loadavg()[0].toFixed(2)}]`,
    );
    log(`      main-thread work inside one frame gap, at most: loading ${r.loadWorked} ms, opening ${r.openWorked} ms; ` +
      `longest task (CPU between two 4 ms timer ticks): loading ${r.loadTask} ms, opening ${r.openTask} ms`);
    const jobs = events().filter((e) => e.name === 'job' && e.at >= enter.at).map((e) => `${e.op} ${e.items} items in ${e.ms} ms, +${e.at - enter.at} ms`);
    log(`      frame gaps > 34 ms loading: ${r.loadGaps.join(' ') || 'none'}; opening: ${r.openGaps.map((g) => `${g[1]}@+${g[0] - enter.at}`).join(' ') || 'none'}`);
    // What the host's main thread did inside each gap: a gap the page did not cause may be the
    // host busy (delivering a body, taking a frame to the screen).
    const hostIn = (list) => list.map((g) => `${g[1]}@+${g[0] - asked.at}: host ${cpu.hostBusy(g[0], g[0] + g[1])} ms, page ${cpu.busy(g[0], g[0] + g[1])} ms`).join('; ') || 'none';
    log(`      CPU of the main threads inside the frame gaps while loading (gap@+start): ${hostIn(load)}`);
    // Where the long tasks fell: CPU ms @ start relative to asking for the list or to Enter (the wait).
    const heavy = (lo, hi) =>
      allHolds.filter(([start, ms]) => start + ms >= lo && start <= hi).map((h) => [h, cpu.busy(h[0], h[0] + h[1])]).filter(([, c]) => c >= 30)
        .map(([h, c]) => `${c}@+${h[0] - lo} (${h[1]})`).join(' ') || 'none';
    log(`      tasks >= 30 ms (CPU@+start, wait): loading ${heavy(asked.at, loadEnd)}; opening ${heavy(enter.at, openEnd)}`);
    if (process.env.BIGLOAD_EXTRA) log('      slow callbacks: ' + JSON.stringify(host.reports().filter((r) => r.label === 'main:slow').flatMap((r) => r.value).map(([t, d, k]) => [t - enter.at, d, k])));
    for (const d of delivered) {
      if (!d.started) continue;
      const g = inside(d.started, d.at);
      log(`      delivery only, read by the ${d.via}: ${d.at - d.started} ms${d.chunks ? ` in ${d.chunks} chunks` : ''}; longest frame gap ${longest(g)} ms, ` +
        `main-thread work inside one gap ${worked(g)} ms, longest task ${task(d.started, d.at)} ms`);
    }
    log(`      idle before Enter (1.5 s): longest frame gap ${r.idleLongest} ms, longest task ${r.idleTask} ms; worker jobs after Enter: ${jobs.join(', ') || 'none'}; rows at +${r.rowsMs}`);
    return r;
  } finally {
    cpu.stop();
    await host.stop();
  }
}

const x = await startXvfb(1920, 1080);
const panels = [];
try {
  await demoUp();
  for (const name of LINES) {
    const line = LINE[name];
    if (!line) throw new Error(`no line ${name}: ${Object.keys(LINE).join(', ')}`);
    if (!line.own) continue;
    const panel = await startOwnPanel(line);
    panels.push(panel);
    log(`own panel on port ${line.port}: get_live_streams of ${line.own.toLocaleString('en-US')} channels is ${(panel.bytes / 1048576).toFixed(1)} MiB`);
  }
  const results = [];
  for (let i = 1; i <= RUNS; i++) for (const name of LINES) results.push(await oneRun(x.display, name));
  log('\n== longest main-thread stall (frame gap), ms, per run (goal < 50 ms)');
  for (const name of LINES) {
    const rs = results.filter((r) => r.name === name);
    const max = (f) => Math.max(...rs.map(f));
    log(`${name.padEnd(5)} (${LINE[name].what}): loading ${rs.map((r) => r.loadLongest).join(' / ')} (worst ${max((r) => r.loadLongest)}); ` +
      `opening in Live TV ${rs.map((r) => r.openLongest).join(' / ')} (worst ${max((r) => r.openLongest)}); Enter -> rows ${rs.map((r) => r.rowsMs).join(' / ')}`);
    log(`      main-thread work inside one frame gap: loading ${rs.map((r) => r.loadWorked).join(' / ')} (worst ${max((r) => r.loadWorked)}); ` +
      `opening ${rs.map((r) => r.openWorked).join(' / ')} (worst ${max((r) => r.openWorked)})`);
    log(`      longest main-thread task: loading ${rs.map((r) => r.loadTask).join(' / ')} (worst ${max((r) => r.loadTask)}); ` +
      `opening ${rs.map((r) => r.openTask).join(' / ')} (worst ${max((r) => r.openTask)}); idle ${rs.map((r) => r.idleTask).join(' / ')}`);
  }
  log(`load average at the end: ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
} finally {
  for (const p of panels) p.stop();
  x.stop();
}
