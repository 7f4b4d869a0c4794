// An evening with the player, compressed: the real host under Xvfb on the demo panel's live line,
// zapping every 1–5 s (channel keys both ways, typed numbers, back to the browser and in again),
// with faults thrown in on a schedule (a slow panel, streams that stall, the vendor service
// failing) and mpv killed twice. Every 10 s the whole process tree is sampled: PSS, CPU, open file
// descriptors, threads, mpv starts and the host log's size. The report (table, plot, verdict) goes
// to the output folder.
//
// Usage: node bench/soak/soak.mjs [MINUTES=30] [OUT=artefacts/soak]
// Pass rules: the host runs and answers keys to the end; every zap left alone for 3 s outside a
// fault window shows its first frame within 3 s; both mpv kills are recovered (a new mpv and a
// picture); PSS after the warm-up (the first third) grows < 10 %; descriptors and threads flat.

import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startXvfb, sleep, descendants, ROOT } from '../../host/tests/e2e/harness.mjs';
import { pageProbe } from '../../host/tests/e2e/probe.mjs';
import { demoUp, startOnLine, focusLiveTile, key } from '../livezap/session.mjs';
import { VENDOR, PANEL, demoAdmin, clearFaults } from '../../tools/demo/client.mjs';

const MINUTES = Number(process.argv[2] ?? 30);
const OUT = resolve(process.argv[3] ?? join(ROOT, 'artefacts', 'soak'));
const RUN_MS = MINUTES * 60_000;
const SAMPLE_MS = 10_000;
const ZAP_LIMIT_MS = 3000;
mkdirSync(OUT, { recursive: true });

const PROBE = pageProbe({
  everyMs: 50,
  shownScreen: true,
  fields: `
      player: !!document.querySelector('.pl-layer'),
      band: document.querySelector('.live-band__num')?.textContent ?? null,
      rows: document.querySelectorAll('.lv-ch').length,`,
});

// ---- what the machine says about the tree ----------------------------------------------------

function readOr(path, fallback) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return fallback;
  }
}

function sampleTree(rootPid) {
  const pids = [rootPid, ...descendants(rootPid).map((p) => p.pid)];
  let pss = 0;
  let fds = 0;
  let threads = 0;
  let ticks = 0;
  const names = [];
  for (const pid of pids) {
    const rollup = readOr(`/proc/${pid}/smaps_rollup`, '');
    pss += Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
    try {
      fds += readdirSync(`/proc/${pid}/fd`).length;
    } catch {
      // Gone between the listing and now.
    }
    threads += Number(/^Threads:\s+(\d+)/m.exec(readOr(`/proc/${pid}/status`, ''))?.[1] ?? 0);
    const stat = readOr(`/proc/${pid}/stat`, '');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    ticks += Number(fields[11] ?? 0) + Number(fields[12] ?? 0);
    names.push(readOr(`/proc/${pid}/comm`, '?').trim());
  }
  return { pssKiB: pss, fds, threads, ticks, processes: pids.length, names };
}

// ---- the evening ------------------------------------------------------------------------------

const x = await startXvfb(1920, 1080);
let session;
const events = [];
const note = (kind, detail = '') => {
  events.push({ t: Date.now(), kind, detail });
  console.log(`${new Date().toISOString().slice(11, 19)} ${kind} ${detail}`);
};
const faultWindows = [];
const zaps = [];
const samples = [];
let verdict = { pass: false, reasons: ['did not finish'] };

try {
  await demoUp();
  session = await startOnLine({ display: x.display, username: 'demo', password: 'demo', script: PROBE });
  const { host } = session;
  const firstFrames = () => (host.log().match(/\[zap\] first frame in \d+ ms/g) ?? []).length;
  const mpvStarts = () => (host.log().match(/\[start\] mpv spawned pid=\d+/g) ?? []).length;
  const mpvPid = () => Number([...host.log().matchAll(/\[start\] mpv spawned pid=(\d+)/g)].at(-1)?.[1] ?? 0);

  // Into Live TV and the first channel of the first group, by keys.
  await focusLiveTile(session, x.display);
  await session.press('Return', (s) => s.screen === 'live' && s.rows > 0, 30000);
  await sleep(500);
  await session.press('Right', (s) => s.focus?.startsWith('ch-'), 5000);
  await session.press('Return', (s) => s.player, 10000);
  const start = Date.now();
  const until = start + RUN_MS;
  const at = (share) => start + RUN_MS * share;
  note('playing', `channel focus ${session.current().focus}`);

  // The schedule of faults and mpv kills, as shares of the run.
  const schedule = [
    { share: 0.2, kind: 'fault', name: 'slow panel', ms: 20000, on: () => demoAdmin('POST', `${PANEL}/demo/faults`, { slow_ms: 2000, path: '/player_api.php' }) },
    { share: 0.35, kind: 'kill' },
    { share: 0.45, kind: 'fault', name: 'streams stall', ms: 15000, on: () => demoAdmin('POST', `${PANEL}/demo/faults`, { stall: true, path: '/live/' }) },
    { share: 0.65, kind: 'fault', name: 'vendor service failing', ms: 15000, on: () => demoAdmin('POST', `${VENDOR}/demo/faults`, { http500: true, path: '/api/' }) },
    { share: 0.8, kind: 'kill' },
  ];
  const kills = [];
  let nextSample = Date.now();
  let direction = 'Down';
  let activeFault = null;

  while (Date.now() < until) {
    const now = Date.now();
    if (now >= nextSample) {
      const s = sampleTree(host.proc.pid);
      samples.push({ t: now - start, ...s, mpvStarts: mpvStarts(), logBytes: host.log().length });
      nextSample += SAMPLE_MS;
    }
    if (host.proc.exitCode !== null) throw new Error('the host exited: ' + host.stderr().slice(-2000));

    const due = schedule.find((e) => !e.done && now >= at(e.share));
    if (due) {
      due.done = true;
      if (due.kind === 'kill') {
        const pid = mpvPid();
        const before = { starts: mpvStarts(), frames: firstFrames() };
        try {
          process.kill(pid, 'SIGKILL');
          note('kill -9 mpv', String(pid));
          kills.push({ t: now, pid, before });
        } catch (e) {
          note('kill failed', String(e));
        }
      } else {
        await due.on();
        activeFault = { name: due.name, from: now, to: now + due.ms };
        faultWindows.push(activeFault);
        note('fault on', due.name);
      }
    }
    if (activeFault && now >= activeFault.to) {
      await clearFaults();
      note('fault off', activeFault.name);
      activeFault = null;
    }

    // One of the evening's gestures.
    const roll = Math.random();
    const s = session.current();
    if (!s.player) {
      // Back in the browser: play the focused channel again.
      key(x.display, 'Return');
      note('play again');
    } else if (roll < 0.08) {
      key(x.display, 'BackSpace');
      note('back to the browser');
    } else if (roll < 0.2) {
      const digit = String(1 + Math.floor(Math.random() * 5));
      const frames = firstFrames();
      const from = session.stateCount();
      key(x.display, digit);
      // The number is taken 1.8 s after the digit. A number past the end of the group is only
      // told as such, and one naming the channel on air changes nothing: a zap is one whose number
      // then shows in the band.
      const t = Date.now() + 1800;
      const zapped = s.band !== null && s.band !== digit && (await session.waitState((st) => st.band === digit, 4000, from).catch(() => null));
      if (zapped) zaps.push({ t, how: `number ${digit}`, frames });
    } else {
      const band = s.band;
      const t = Date.now();
      const after = await session.press(direction, (st) => st.band !== null && st.band !== band, 1500).catch(() => null);
      if (!after || after.band === band) direction = direction === 'Down' ? 'Up' : 'Down';
      else zaps.push({ t, how: direction, frames: firstFrames() });
    }
    // Until the next gesture, a zap's picture is the first frame counted after it.
    const pause = Date.now() + 1000 + Math.random() * 4000;
    while (Date.now() < pause) {
      const frames = firstFrames();
      for (const z of zaps) if (z.shownAt === undefined && frames > z.frames) z.shownAt = Date.now();
      await sleep(50);
    }
  }
  await clearFaults();

  // Still answering at the end: a key brings a state change.
  const last = session.current();
  const answered = await session
    .press(last.player ? 'BackSpace' : 'Return', (st) => st.player !== last.player, 10000)
    .then(() => true)
    .catch(() => false);

  // ---- the verdict ----
  const reasons = [];
  if (host.proc.exitCode !== null) reasons.push('the host exited');
  if (!answered) reasons.push('the page no longer answered a key at the end');
  const inFault = (t) => faultWindows.some((f) => t >= f.from - 1000 && t <= f.to + 10000) || kills.some((k) => t >= k.t - 1000 && t <= k.t + 15000);
  const judged = zaps.filter((z, i) => !inFault(z.t) && (zaps[i + 1]?.t ?? Infinity) - z.t >= ZAP_LIMIT_MS);
  const slow = judged.filter((z) => z.shownAt === undefined || z.shownAt - z.t > ZAP_LIMIT_MS);
  if (slow.length) reasons.push(`${slow.length} of ${judged.length} zaps showed no picture within 3 s`);
  for (const k of kills) {
    const recovered = mpvStarts() > k.before.starts && firstFrames() > k.before.frames;
    if (!recovered) reasons.push(`mpv killed at ${Math.round((k.t - start) / 1000)} s was not recovered`);
  }
  if (kills.length < 2) reasons.push('mpv was not killed twice');
  const warm = samples.filter((s) => s.t >= RUN_MS / 3);
  const pssGrowth = warm.length > 1 ? warm.at(-1).pssKiB / warm[0].pssKiB - 1 : 0;
  if (pssGrowth >= 0.1) reasons.push(`PSS grew ${(pssGrowth * 100).toFixed(1)} % after the warm-up`);
  const spread = (k) => (warm.length ? Math.max(...warm.map((s) => s[k])) - Math.min(...warm.map((s) => s[k])) : 0);
  // mpv's own threads and descriptors come and go with each stream: a handful either way is
  // noise, a steady climb is a leak.
  const growth = (k) => (warm.length > 1 ? warm.at(-1)[k] - warm[0][k] : 0);
  if (growth('fds') > 16) reasons.push(`open descriptors grew by ${growth('fds')}`);
  if (growth('threads') > 8) reasons.push(`threads grew by ${growth('threads')}`);
  verdict = {
    pass: reasons.length === 0,
    reasons,
    minutes: MINUTES,
    zaps: zaps.length,
    judgedZaps: judged.length,
    zapMedianMs: median(judged.filter((z) => z.shownAt).map((z) => z.shownAt - z.t)),
    kills: kills.length,
    mpvStarts: mpvStarts(),
    pssGrowthPercent: Number((pssGrowth * 100).toFixed(2)),
    fdSpread: spread('fds'),
    threadSpread: spread('threads'),
    faults: faultWindows.map((f) => f.name),
  };
} catch (e) {
  verdict = { pass: false, reasons: [String(e?.stack ?? e)] };
} finally {
  await clearFaults().catch(() => {});
  await session?.host.stop().catch(() => {});
  x.stop();
}

function median(list) {
  if (!list.length) return null;
  const s = [...list].sort((a, b) => a - b);
  return Math.round(s[Math.floor(s.length / 2)]);
}

// ---- the report ----
const csv = ['t_s,pss_mib,fds,threads,cpu_ticks,processes,mpv_starts,log_bytes'];
for (const s of samples) csv.push([Math.round(s.t / 1000), (s.pssKiB / 1024).toFixed(1), s.fds, s.threads, s.ticks, s.processes, s.mpvStarts, s.logBytes].join(','));
writeFileSync(join(OUT, 'samples.csv'), csv.join('\n') + '\n');
writeFileSync(join(OUT, 'report.json'), JSON.stringify({ verdict, events, faultWindows, zaps }, null, 2));
writeFileSync(join(OUT, 'plot.svg'), plot(samples));
try {
  execFileSync('rsvg-convert', ['-o', join(OUT, 'plot.png'), join(OUT, 'plot.svg')]);
} catch {
  // The SVG stays; the PNG needs rsvg-convert (librsvg2-bin).
}
console.log('\n| t (s) | PSS (MiB) | fds | threads | processes | mpv starts |');
console.log('|---|---|---|---|---|---|');
for (const s of samples) console.log(`| ${Math.round(s.t / 1000)} | ${(s.pssKiB / 1024).toFixed(1)} | ${s.fds} | ${s.threads} | ${s.processes} | ${s.mpvStarts} |`);
console.log('\nverdict: ' + JSON.stringify(verdict));
console.log(`report: ${OUT}`);
// Counted by the test command like one test of node's runner.
console.log(`# pass ${verdict.pass ? 1 : 0}\n# fail ${verdict.pass ? 0 : 1}`);
process.exit(verdict.pass ? 0 : 1);

/** Three curves over the run (PSS, descriptors, threads), each scaled to its own band. */
function plot(list) {
  const W = 960;
  const H = 540;
  const pad = 50;
  const bands = [
    { key: 'pssKiB', label: 'PSS of the tree (MiB)', scale: 1 / 1024, colour: '#1f77b4' },
    { key: 'fds', label: 'open descriptors', scale: 1, colour: '#d62728' },
    { key: 'threads', label: 'threads', scale: 1, colour: '#2ca02c' },
  ];
  const bandH = (H - pad * 2) / bands.length;
  const tMax = Math.max(1, ...list.map((s) => s.t));
  let out = `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" font-family="sans-serif" font-size="12"><rect width="100%" height="100%" fill="#fff"/>`;
  bands.forEach((b, i) => {
    const values = list.map((s) => s[b.key] * b.scale);
    const lo = Math.min(...values, Infinity);
    const hi = Math.max(...values, -Infinity);
    const y0 = pad + i * bandH;
    const yOf = (v) => y0 + bandH - 10 - ((v - lo) / Math.max(1e-9, hi - lo || 1)) * (bandH - 30);
    const xOf = (t) => pad + (t / tMax) * (W - pad * 2);
    const points = list.map((s, j) => `${xOf(s.t).toFixed(1)},${yOf(values[j]).toFixed(1)}`).join(' ');
    out += `<text x="${pad}" y="${y0 + 12}" fill="${b.colour}">${b.label}: ${lo.toFixed(1)} – ${hi.toFixed(1)}</text>`;
    out += `<line x1="${pad}" y1="${y0 + bandH - 10}" x2="${W - pad}" y2="${y0 + bandH - 10}" stroke="#ccc"/>`;
    if (list.length) out += `<polyline fill="none" stroke="${b.colour}" stroke-width="2" points="${points}"/>`;
  });
  for (const f of faultWindows) {
    const x1 = pad + ((f.from - (events[0]?.t ?? f.from)) / tMax) * (W - pad * 2);
    out += `<text x="${x1.toFixed(1)}" y="${H - 20}" fill="#999">${f.name}</text>`;
  }
  out += `<text x="${pad}" y="${H - 5}" fill="#555">time over the run: ${Math.round(tMax / 1000)} s</text></svg>`;
  return out;
}
