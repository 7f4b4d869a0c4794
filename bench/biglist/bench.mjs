// The 100,000-channel Xtream line (the demo panel's "big" account) in the real player: Enter on
// Live TV to the first channel rows painted, the longest main-thread stalls while the list loads
// and while arrowing through it, and arrow key -> focus moved -> painted frame latencies.
//
// Usage: node bench.mjs FRAMEPROBE_EXE [RUNS] [PRESSES]

import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startXvfb, sleep } from '../../host/tests/e2e/harness.mjs';
import { demoUp, startOnLine, STATE_PROBE, key, focusLiveTile, startProbe } from '../livezap/session.mjs';
import { rand, quantile, f0, f1 } from '../lib/stats.mjs';

const [probeExe, runsArg, pressesArg] = process.argv.slice(2);
const RUNS = Number(runsArg ?? 4);
const PRESSES = Number(pressesArg ?? 200);
const here = dirname(fileURLToPath(import.meta.url));
const pageProbe = readFileSync(join(here, 'probe.js'), 'utf8');

const log = (...a) => console.log(...a);

async function waitReports(host, label, pred, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const all = host.reports().filter((r) => r.label === label).map((r) => r.value);
    if (pred(all)) return all;
    if (Date.now() > until) throw new Error(`no ${label} report within ${timeoutMs} ms`);
    if (host.proc.exitCode !== null) throw new Error('host exited: ' + host.stderr());
    await sleep(100);
  }
}

async function oneRun(display, probe, run) {
  const session = await startOnLine({ display, username: 'big', password: 'big', script: STATE_PROBE + '\n' + pageProbe });
  const { host } = session;
  try {
    await focusLiveTile(session, display);
    // Odd runs press Enter at once, while the home screen's own catalogue fetch may still run (the
    // rows then wait for the data); even runs once the live streams answer has been read.
    const early = run % 2 === 1;
    if (!early) {
      await waitReports(host, 'main:data', (a) => a.length > 0, 120000).catch(() => {});
      await sleep(2000);
    }
    const dataBefore = host.reports().filter((r) => r.label === 'main:data').length;
    const enterAt = Number((await probe.ask('press Return')).split(' ')[1]);
    const rows = (await waitReports(host, 'main:rows', (a) => a.length > 0, 180000))[0];
    await sleep(2500);
    const loadEnd = Date.now();
    const data = host.reports().filter((r) => r.label === 'main:data').flatMap((r) => r.value);

    // Into the channel column, then arrow keys at random moments, in bursts (the page sends its
    // reports in the pauses, so that no report falls inside a timed key).
    for (let i = 0; i < 4 && !(session.current().focus ?? '').startsWith('ch-'); i++) {
      key(display, 'Right');
      await sleep(600);
    }
    if (!(session.current().focus ?? '').startsWith('ch-')) throw new Error('no channel row took the focus: ' + JSON.stringify(session.current()));
    await sleep(1000);
    const presses = [];
    const arrowsStart = Date.now();
    while (presses.length < PRESSES) {
      for (let b = 0; b < 25 && presses.length < PRESSES; b++) {
        presses.push(Number((await probe.ask('press Down')).split(' ')[1]));
        await sleep(rand(60, 250));
      }
      await sleep(1200);
    }
    let keys = [];
    try {
      keys = (await waitReports(host, 'main:keys', (a) => a.flat().length >= PRESSES, 20000)).flat();
    } catch {
      keys = host.reports().filter((r) => r.label === 'main:keys').flatMap((r) => r.value);
      throw new Error(`the page saw ${keys.length} of ${PRESSES} arrow keys; focus now ${JSON.stringify(session.current())}`);
    }
    await sleep(600);
    const arrowsEnd = Date.now();
    const gaps = host.reports().filter((r) => r.label === 'main:gaps').flatMap((r) => r.value);

    const inside = (lo, hi) => gaps.filter(([start, ms]) => start + ms >= lo && start <= hi);
    const longest = (list) => list.reduce((m, g) => (g[1] > m[1] ? g : m), [0, 0]);
    const loadGaps = inside(enterAt, loadEnd);
    const arrowGaps = inside(arrowsStart, arrowsEnd);
    const lastData = data.filter((d) => d.at >= enterAt - 60000).at(-1);
    const r = {
      early,
      enterAt,
      enterToRows: rows.at - enterAt,
      keydownToRows: rows.at - rows.enterAt,
      rowCount: rows.count,
      data: lastData,
      dataBeforeEnter: data.length > 0 && dataBefore > 0,
      rowsAfterData: lastData ? rows.at - Math.max(lastData.at, enterAt) : NaN,
      loadLongest: longest(loadGaps),
      loadGaps,
      arrowLongest: longest(arrowGaps),
      arrowGaps,
      keys: keys.map(([kd, focus, paint, moved], i) => ({ press: presses[i], kd, focus: focus >= 0 ? kd + focus : 0, paint: kd + paint, moved: moved === 1 })),
    };
    log(
      `run ${run} (${early ? 'Enter at once' : 'Enter after the data'}): Enter -> rows painted ${f0(r.enterToRows)} ms (keydown -> rows ${f0(r.keydownToRows)} ms, ${r.rowCount} rows); ` +
        `live streams read ${lastData ? `${(lastData.bytes / 1e6).toFixed(1)} MB, text() ${f0(lastData.at - lastData.started)} ms, ` +
        `done ${f0(lastData.at - enterAt)} ms after Enter` : 'not seen'}; rows ${f0(r.rowsAfterData)} ms after the data; ` +
        `longest stall loading ${r.loadLongest[1]} ms, arrowing ${r.arrowLongest[1]} ms  (load ${loadavg()[0].toFixed(2)})`,
    );
    return r;
  } finally {
    await host.stop();
  }
}

const x = await startXvfb(1920, 1080);
const probe = startProbe(probeExe, x.display);
try {
  await demoUp();
  const runs = [];
  for (let i = 1; i <= RUNS; i++) runs.push(await oneRun(x.display, probe, i));

  log(`\n== Enter on Live TV -> first channel rows painted (${runs.length} fresh profiles)`);
  const col = (pick) => runs.map(pick).map(f0).join(' / ');
  log(`X key press -> rows painted:         ${col((r) => r.enterToRows)} ms`);
  log(`page keydown -> rows painted:        ${col((r) => r.keydownToRows)} ms`);
  log(`live streams answer read (after Enter): ${col((r) => (r.data ? r.data.at - r.enterAt : NaN))} ms`);
  log(`rows painted after the data:         ${col((r) => r.rowsAfterData)} ms (goal <= 3000 ms)`);
  log(`longest main-thread stall loading:   ${col((r) => r.loadLongest[1])} ms; stalls > 100 ms per run: ${runs.map((r) => r.loadGaps.filter((g) => g[1] > 100).length).join(' / ')}`);
  for (const [i, r] of runs.entries()) {
    const big = r.loadGaps.filter((g) => g[1] > 100).map(([s, ms]) => `${ms} ms at +${Math.round(s - r.enterAt)} ms`);
    log(`  run ${i + 1} (${r.early ? 'at once' : 'after data'}) stalls > 100 ms (since Enter): ${big.join(', ') || 'none'}`);
  }

  const keys = runs.flatMap((r) => r.keys);
  const moved = keys.filter((k) => k.focus && k.moved);
  const lat = moved.map((k) => k.paint - k.press);
  const kdFocus = moved.map((k) => k.focus - k.kd);
  const kdPaint = moved.map((k) => k.paint - k.kd);
  const line = (name, xs) => `${name}: p50 ${f1(quantile(xs, 0.5))} ms, p95 ${f1(quantile(xs, 0.95))} ms, max ${f1(Math.max(...xs))} ms`;
  log(`\n== Arrow Down in the channel list (${moved.length} of ${keys.length} presses moved the focus)`);
  log(line('X key press -> painted frame with the new focus', lat) + ' (goal p95 < 16.7 ms)');
  log(line('page keydown -> focus moved                   ', kdFocus));
  log(line('page keydown -> painted frame                 ', kdPaint));
  log(line('X key press -> page keydown                   ', moved.map((k) => k.kd - k.press)));
  const arrowStall = runs.map((r) => r.arrowLongest[1]);
  log(`longest main-thread stall while arrowing: ${arrowStall.join(' / ')} ms; frame gaps > 34 ms per run: ${runs.map((r) => r.arrowGaps.length).join(' / ')}`);
  log(`load average at the end: ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
} finally {
  probe.stop();
  x.stop();
}
