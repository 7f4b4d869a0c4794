// What a recording costs: the CPU of the recorder (ffmpeg copying the stream) against the CPU of
// mpv playing the same live channel, both in the real player on the demo panel. The channel plays,
// then R starts recording it; over the same windows of WINDOW_S seconds (ROUNDS of them) the CPU
// ticks of mpv and of ffmpeg are read from /proc. Both sides are checked to have done their work
// in each window: mpv's position moved on, and the recording's file grew.
//
// Usage: node bench/record/record.mjs [ROUNDS=5] [WINDOW_S=10]
// Needs: the built player (build/), Xvfb, xdotool, ffmpeg, and the demo environment (root).

import { readFileSync, statSync, readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { startXvfb, sleep, descendants, cpuTicks } from '../../host/tests/e2e/harness.mjs';
import { MPV_POSITION, pageProbe } from '../../host/tests/e2e/probe.mjs';
import { demoUp, startOnLine, focusLiveTile, key } from '../livezap/session.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const WINDOW_S = Number(process.argv[3] ?? 10);
const HZ = 100;

const PROBE = pageProbe({
  everyMs: 100,
  shownScreen: true,
  setup: MPV_POSITION.setup,
  fields: `
      player: !!document.querySelector('.pl-layer'),
      rows: document.querySelectorAll('.lv-ch').length,
      recMark: document.querySelector('.live-band__rec')?.textContent ?? null,
      mpvPosition,`,
});

const pidOf = (root, name) => descendants(root).find((p) => p.name === name || readFileSync(`/proc/${p.pid}/comm`, 'utf8').trim() === name)?.pid;

function recordingFile(dir) {
  const folder = join(dir, 'Videos', 'Orvenza');
  if (!existsSync(folder)) return null;
  const part = readdirSync(folder).find((f) => f.endsWith('.part'));
  return part ? join(folder, part) : null;
}

const x = await startXvfb(1920, 1080);
let session;
const rows = [];
try {
  await demoUp();
  session = await startOnLine({ display: x.display, username: 'demo', password: 'demo', script: PROBE });
  const { host } = session;
  await focusLiveTile(session, x.display);
  await session.press('Return', (s) => s.screen === 'live' && s.rows > 0, 30000);
  await sleep(500);
  await session.press('Right', (s) => s.focus?.startsWith('ch-'), 5000);
  await session.press('Return', (s) => s.player && s.mpvPosition > 0, 30000);
  key(x.display, 'r');
  await session.waitState((s) => s.recMark !== null, 15000);
  await sleep(3000);
  const mpv = pidOf(host.proc.pid, 'mpv');
  const ffmpeg = pidOf(host.proc.pid, 'ffmpeg');
  if (!mpv || !ffmpeg) throw new Error(`mpv ${mpv}, ffmpeg ${ffmpeg}`);
  for (let i = 0; i < ROUNDS; i++) {
    const file = recordingFile(host.dir);
    const before = { mpv: cpuTicks(mpv), ffmpeg: cpuTicks(ffmpeg), pos: session.current().mpvPosition, size: statSync(file).size };
    await sleep(WINDOW_S * 1000);
    const after = { mpv: cpuTicks(mpv), ffmpeg: cpuTicks(ffmpeg), pos: session.current().mpvPosition, size: statSync(recordingFile(host.dir)).size };
    if (after.pos - before.pos < WINDOW_S / 2) throw new Error(`mpv did not play on: ${before.pos} → ${after.pos}`);
    if (after.size <= before.size) throw new Error('the recording did not grow');
    rows.push({
      mpvPct: ((after.mpv - before.mpv) / HZ / WINDOW_S) * 100,
      ffmpegPct: ((after.ffmpeg - before.ffmpeg) / HZ / WINDOW_S) * 100,
      kbps: ((after.size - before.size) * 8) / 1000 / WINDOW_S,
    });
  }
  key(x.display, 'r');
  await sleep(2000);
} finally {
  await session?.host.stop().catch(() => {});
  x.stop();
}

const median = (a) => [...a].sort((p, q) => p - q)[Math.floor(a.length / 2)];
console.log('| round | mpv playing (% of a core) | ffmpeg recording (% of a core) | recorded kbit/s |');
console.log('|---|---|---|---|');
rows.forEach((r, i) => console.log(`| ${i + 1} | ${r.mpvPct.toFixed(1)} | ${r.ffmpegPct.toFixed(1)} | ${r.kbps.toFixed(0)} |`));
const m = median(rows.map((r) => r.mpvPct));
const f = median(rows.map((r) => r.ffmpegPct));
console.log(`\nmedian: mpv ${m.toFixed(1)} %, ffmpeg ${f.toFixed(1)} % — the recorder costs ${((f / m) * 100).toFixed(1)} % of what playing costs`);
console.log(`spread: ffmpeg ${Math.min(...rows.map((r) => r.ffmpegPct)).toFixed(1)}–${Math.max(...rows.map((r) => r.ffmpegPct)).toFixed(1)} %`);
