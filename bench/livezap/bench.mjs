// Live zap as the user sees it: the channel key in the player's full-screen screen to the next
// channel's picture on the X screen, against bare mpv (the host's own mpv command line) told
// loadfile over its socket, in the same run, timed by the same probe reading the same pixels.
//
// Usage: node bench.mjs FRAMEPROBE_EXE [ZAPS_PER_SIDE]

import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { startXvfb, sleep, descendants, endProcesses, windowInfo } from '../../host/tests/e2e/harness.mjs';
import { demoUp, startOnLine, STATE_PROBE, key, focusLiveTile, startProbe, PANEL, settledColour, colourDistance } from './session.mjs';
import { rand, quantile } from '../lib/stats.mjs';

const [probeExe, zapsArg] = process.argv.slice(2);
const ZAPS = Number(zapsArg ?? 40);
const BLOCK = 8; // zaps per block; the sides take turns block by block, in random order
// Two channels of one group of the demo panel whose pictures are plain colours (with the channel
// name and clock drawn in the top-left and bottom-left corners), so the probe can tell which
// channel is on screen from a patch in the middle of the picture.
const GROUP = '3';
const CH_A = 105;
const CH_B = 106;
const TOL = 28;
const url = (id) => `${PANEL}/live/demo/demo/${id}.ts`;

const log = (...a) => console.log(...a);

const x = await startXvfb(1920, 1080);
const probe = startProbe(probeExe, x.display);
let session;
let ref;
try {
  await demoUp();
  session = await startOnLine({ display: x.display, username: 'demo', password: 'demo', script: STATE_PROBE });
  const { host } = session;
  const press = (name, pred, timeoutMs) => session.press(name, pred, timeoutMs);

  // ---- Into the player on channel A, by keys ----
  await focusLiveTile(session, x.display);
  await press('Return', (s) => s.screen === 'live' && s.rows > 0, 30000);
  await sleep(500);
  // The group list: the group of both channels (category 3), chosen with Enter, then its first
  // channel.
  let step = 'Down';
  for (let i = 0; i < 30; i++) {
    const s = session.current();
    const rows = await groupOfFocus();
    if (s.focus === `ch-${CH_A}`) break;
    if (s.focus?.startsWith('ch-')) {
      await press(rows.includes(CH_A) ? 'Up' : 'Left');
    } else if (s.focus === `grp-${GROUP}`) {
      await press(rows.includes(CH_A) ? 'Right' : 'Return');
    } else if (s.focus?.startsWith('grp-')) {
      const after = await press(step);
      if (after.focus === s.focus) step = step === 'Down' ? 'Up' : 'Down';
    } else {
      await press('Left');
    }
    await sleep(150);
  }
  if (session.current().focus !== `ch-${CH_A}`) throw new Error('never reached channel ' + CH_A + ': ' + JSON.stringify(session.current()));

  const zapLines = () => [...host.log().matchAll(/\[zap\] first frame in (\d+) ms/g)].map((m) => Number(m[1]));
  const waitZapLine = async (count, timeoutMs = 20000) => {
    const until = Date.now() + timeoutMs;
    while (zapLines().length <= count && Date.now() < until) await sleep(20);
  };
  let before = zapLines().length;
  await press('Return', (s) => s.player, 10000);
  await waitZapLine(before);
  const [, wid] = host.log().match(/\[start\] pid=\d+ .* wid=(\d+) /);
  await sleep(2000);
  const video = windowInfo(x.display, wid);
  if (!video.mapped) throw new Error('the video host window is not shown: ' + JSON.stringify(video));
  // A patch right of the middle: clear of mpv's on-screen text (top left), the channel name and
  // clock drawn into the pictures (left corners) and the player's bands (top and bottom).
  const patch = {
    x: Math.round(video.x + video.w * 0.62),
    y: Math.round(video.y + video.h * 0.45),
    w: 48,
    h: 24,
  };
  const area = `${patch.x} ${patch.y} ${patch.w} ${patch.h}`;
  const colourNow = async () => (await probe.ask(`colour ${area}`)).split(' ').slice(1).map(Number);
  const settled = (not) => settledColour(probe, area, not, TOL);
  const colA = await settled(null);
  before = zapLines().length;
  key(x.display, 'Next');
  await waitZapLine(before);
  const colB = await settled(colA);
  const apart = Math.max(...colA.map((c, i) => Math.abs(c - colB[i])));
  log(`video host window ${video.w}x${video.h}+${video.x}+${video.y}; patch ${area}; channel ${CH_A} rgb(${colA}) channel ${CH_B} rgb(${colB})`);
  if (apart < 3 * TOL) throw new Error('the two channels look alike in the patch; is the player showing them?');
  // Back to A, untimed.
  before = zapLines().length;
  key(x.display, 'Prior');
  await waitZapLine(before);
  await sleep(1500);

  // ---- The reference: the host's own mpv command line, its own window over the same area ----
  const mpvPid = Number(host.log().match(/\[start\] mpv spawned pid=(\d+)/)[1]);
  const hostArgs = readFileSync(`/proc/${mpvPid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  const refWid = Number((await probe.ask(`window ${video.x} ${video.y} ${video.w} ${video.h}`)).split(' ')[1]);
  await probe.ask('hide');
  const refSock = join(host.dir, 'tmp', 'reference-mpv.sock');
  const refArgs = hostArgs.slice(1).map((a) =>
    a.startsWith('--wid=') ? `--wid=${refWid}` : a.startsWith('--input-ipc-server=') ? `--input-ipc-server=${refSock}` : a,
  );
  if (refArgs.length !== hostArgs.length - 1 || !refArgs.includes(`--wid=${refWid}`)) throw new Error('unexpected mpv command line');
  ref = spawn(hostArgs[0], refArgs, { env: { ...process.env, DISPLAY: x.display, HOME: host.dir }, stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    if ((await probe.ask(`connect ${refSock}`)) === 'ok') break;
    await sleep(100);
  }
  log(`mpv: ${hostArgs[0]} with the host's ${refArgs.length} arguments (--wid and --input-ipc-server of its own)`);

  const rgb = (c) => c.map((v) => Math.round(v)).join(' ');
  const samples = { host: [], ref: [] };
  const internal = { host: [], ref: [] };

  async function hostBlock() {
    // The player is open on A. Stop the reference's picture from covering it.
    for (let k = 0; k < BLOCK; k++) {
      const down = k % 2 === 0;
      await sleep(rand(1000, 3000));
      const n = zapLines().length;
      const r = await probe.ask(`key ${down ? 'Next' : 'Prior'} ${area} ${rgb(down ? colB : colA)} ${TOL} 15000`);
      const frame = Number(r.split(' ')[1]);
      await waitZapLine(n, 5000);
      const lines = zapLines();
      samples.host.push({ ms: frame, down });
      internal.host.push(lines.length > n ? lines[lines.length - 1] : -1);
    }
  }
  async function refBlock() {
    await probe.ask('show');
    await probe.ask(`load {"command":["loadfile","${url(CH_A)}","replace"]}|${area} ${rgb(colA)} ${TOL} 15000`);
    for (let k = 0; k < BLOCK; k++) {
      const down = k % 2 === 0;
      await sleep(rand(1000, 3000));
      const r = await probe.ask(`load {"command":["loadfile","${url(down ? CH_B : CH_A)}","replace"]}|${area} ${rgb(down ? colB : colA)} ${TOL} 15000`);
      const [, frame, , restart] = r.split(' ');
      samples.ref.push({ ms: Number(frame), down });
      internal.ref.push(Number(restart));
    }
    await probe.ask('send {"command":["stop"]}');
    await probe.ask('hide');
  }
  async function leavePlayer() {
    await press('BackSpace', (s) => !s.player && s.screen === 'live', 10000);
    await sleep(800); // the bridge's deferred stop, then mpv's
  }
  async function enterPlayer() {
    if (session.current().focus !== `ch-${CH_A}`) throw new Error('focus did not come back to the playing channel: ' + JSON.stringify(session.current()));
    const n = zapLines().length;
    await press('Return', (s) => s.player, 10000);
    await waitZapLine(n);
    // Channel A's picture on screen before the first timed key.
    const until = Date.now() + 30000;
    while (Date.now() < until && colourDistance(await colourNow(), colA) > TOL) await sleep(100);
    await sleep(500);
  }

  // The player is open on A now: its block first, then the sides in random order per round.
  await leavePlayer();
  const rounds = Math.ceil(ZAPS / BLOCK);
  const t0 = Date.now();
  for (let round = 0; round < rounds; round++) {
    const order = Math.random() < 0.5 ? ['host', 'ref'] : ['ref', 'host'];
    for (const side of order) {
      if (side === 'host') {
        await enterPlayer();
        await hostBlock();
        await leavePlayer();
      } else {
        await refBlock();
      }
    }
    log(`round ${round + 1}/${rounds}: host ${samples.host.slice(-BLOCK).map((s) => s.ms.toFixed(0)).join(' ')} | bare mpv ${samples.ref.slice(-BLOCK).map((s) => s.ms.toFixed(0)).join(' ')}  (load ${loadavg()[0].toFixed(2)})`);
  }

  // ---- Summary ----
  const timeouts = (side) => samples[side].filter((s) => s.ms < 0).length;
  const ok = (side, pick = () => true) => samples[side].filter((s) => s.ms >= 0 && pick(s)).map((s) => s.ms);
  const line = (name, xs) => `${name}: n=${xs.length} median=${quantile(xs, 0.5).toFixed(0)} ms p90=${quantile(xs, 0.9).toFixed(0)} ms min=${Math.min(...xs).toFixed(0)} max=${Math.max(...xs).toFixed(0)}`;
  log(`\n== key / loadfile -> next channel's picture on the X screen (${((Date.now() - t0) / 1000).toFixed(0)} s of zapping)`);
  for (const side of ['ref', 'host']) {
    const name = side === 'host' ? 'player  ' : 'bare mpv';
    log(line(name, ok(side)) + (timeouts(side) ? `  (${timeouts(side)} timed out, left out)` : ''));
    log('  ' + line(`channel down ${CH_A}->${CH_B}`, ok(side, (s) => s.down)));
    log('  ' + line(`channel up   ${CH_B}->${CH_A}`, ok(side, (s) => !s.down)));
  }
  const med = (side) => quantile(ok(side), 0.5);
  const p90 = (side) => quantile(ok(side), 0.9);
  log(`ratio player/bare mpv: median ${(med('host') / med('ref')).toFixed(2)}x, p90 ${(p90('host') / p90('ref')).toFixed(2)}x (goal <= 1.15x)`);
  const hi = internal.host.filter((v) => v >= 0);
  const ri = internal.ref.filter((v) => v >= 0);
  log(`\n== mpv's own playback-restart, for comparison (not the screen)`);
  log(line('player   ([zap] line: loadfile sent -> playback-restart)', hi));
  log(line('bare mpv (loadfile written -> playback-restart)        ', ri));
  log(`load average at the end: ${loadavg().map((v) => v.toFixed(2)).join(' ')}`);
} finally {
  if (ref && ref.exitCode === null) ref.kill('SIGKILL');
  probe.stop();
  await session?.host.stop();
  x.stop();
}

// The channel ids the list column shows now (read from the screen's own rows).
async function groupOfFocus() {
  return (session.current().channels ?? []).map(Number);
}
