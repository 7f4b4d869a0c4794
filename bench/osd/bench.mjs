// The OSD mirror's cost in the real player while the channel strip is open and scrolling: how many
// snapshots the main window sends, how large they are, how long each takes on the main window's
// main thread, and how long an arrow key takes to show the moved focus in the OSD window, next to
// the same key's painted frame in the main window itself.
//
// Usage: node bench.mjs FRAMEPROBE_EXE [PRESSES] [ACCOUNT]

import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startXvfb, startCompositor, sleep } from '../../host/tests/e2e/harness.mjs';
import { demoUp, startOnLine, STATE_PROBE, key, focusLiveTile, focusMainWindow, startProbe } from '../livezap/session.mjs';
import { rand, quantile, f1, mean } from '../lib/stats.mjs';

const [probeExe, pressesArg, accountArg] = process.argv.slice(2);
const PRESSES = Number(pressesArg ?? 150);
const ACCOUNT = accountArg ?? 'big';
const BURST = 25;
const here = dirname(fileURLToPath(import.meta.url));
const pageProbe = readFileSync(join(here, 'probe.js'), 'utf8');

const log = (...a) => console.log(...a);
const dist = (xs, unit = 'ms') =>
  xs.length ? `p50 ${f1(quantile(xs, 0.5))} ${unit}, p95 ${f1(quantile(xs, 0.95))} ${unit}, max ${f1(Math.max(...xs))} ${unit} (n=${xs.length})` : 'no samples';
const load = () => loadavg().map((v) => v.toFixed(2)).join(' ');
const uptime = () => execFileSync('uptime').toString().trim();

const x = await startXvfb(1920, 1080);
const compositor = await startCompositor(x.display);
const probe = startProbe(probeExe, x.display);
let host;
try {
  await demoUp();
  log(`machine: ${uptime()}`);
  const session = await startOnLine({ display: x.display, username: ACCOUNT, password: ACCOUNT, script: STATE_PROBE + '\n' + pageProbe });
  host = session.host;
  const all = (label) => host.reports().filter((r) => r.label === label).map((r) => r.value);
  const press = (name, pred, timeoutMs) => session.press(name, pred, timeoutMs);

  // ---- Into the player on the first channel of the first group, by keys (set-up, untimed) ----
  await focusLiveTile(session, x.display);
  await press('Return', (s) => s.screen === 'live' && s.rows > 0, 240000);
  await sleep(1500);
  for (let i = 0; i < 4 && !(session.current().focus ?? '').startsWith('ch-'); i++) {
    key(x.display, 'Right');
    await sleep(700);
  }
  if (!(session.current().focus ?? '').startsWith('ch-')) throw new Error('no channel row took the focus: ' + JSON.stringify(session.current()));
  await press('Return', (s) => s.player, 20000);
  await host.waitLog(/\[zap\] first frame/, 30000).catch(() => {});
  await sleep(2000);
  // The pointer off the picture (no controls bar), the keyboard to the main window.
  execFileSync('xdotool', ['mousemove', '5', '5'], { env: { ...process.env, DISPLAY: x.display } });
  focusMainWindow(x.display);
  await sleep(300);

  const stripState = () => all('main:strip').at(-1) ?? { open: false };
  const openStrip = async () => {
    for (let i = 0; i < 3 && !stripState().open; i++) {
      key(x.display, 'Return');
      const until = Date.now() + 3000;
      while (!stripState().open && Date.now() < until) await sleep(50);
    }
    if (!stripState().open) throw new Error('the channel strip did not open: ' + JSON.stringify(session.current()));
  };
  await openStrip();
  const opened = stripState();
  // A quiet stretch with the strip open and no key (the strip closes itself after 5 s).
  await sleep(2500);
  const idleFrom = opened.at + 500;
  const idleTo = Date.now();

  // ---- Arrow keys along the rail, 150-400 ms apart at random, in bursts (the pages report in
  // the pauses, so that no report falls inside a timed key) ----
  const presses = [];
  const bursts = [];
  while (presses.length < PRESSES) {
    if (!stripState().open) await openStrip();
    const from = presses.length;
    for (let b = 0; b < BURST && presses.length < PRESSES; b++) {
      presses.push(Number((await probe.ask('press Right')).split(' ')[1]));
      await sleep(rand(150, 400));
    }
    bursts.push({ from, to: presses.length, load: loadavg()[0] });
    await sleep(1500);
  }
  const keysFrom = presses[0];
  const keysTo = presses.at(-1) + 400;
  const waitAll = async (label, pred, timeoutMs) => {
    const until = Date.now() + timeoutMs;
    while (!pred(all(label).flat()) && Date.now() < until) await sleep(100);
    return all(label).flat();
  };
  // The host log may hold the page's report batches out of order: everything is put back in
  // time order before the keys are paired with the presses.
  const keys = (await waitAll('main:keys', (a) => a.length >= PRESSES, 15000)).sort((a, b) => a[0] - b[0]);
  await sleep(1500);
  const marks = all('osd:marks').flat().sort((a, b) => a[1] - b[1]);
  const snaps = all('main:snaps').flat().sort((a, b) => a[0] - b[0]);
  const msgs = all('osd:msgs').flat().sort((a, b) => a[0] - b[0]);
  log(`strip: ${opened.title}; ${PRESSES} Right presses in ${bursts.length} bursts; load (1 min) per burst: ${bursts.map((b) => b.load.toFixed(2)).join(' ')}`);
  if (keys.length !== PRESSES) throw new Error(`the main window saw ${keys.length} of ${PRESSES} arrow keys while the strip was open`);

  // ---- Key press -> painted moved focus, main window and OSD window ----
  if (process.env.OSD_BENCH_RAW) writeFileSync(process.env.OSD_BENCH_RAW, JSON.stringify({ presses, keys, marks, snaps, msgs, bursts }));
  // The pages' clock comes in whole milliseconds: a keydown may read up to a few milliseconds
  // before the press.
  const outOfStep = keys.filter(([kd], i) => kd < presses[i] - 5 || kd > (presses[i + 1] ?? Infinity) + 5000);
  if (outOfStep.length) throw new Error(`${outOfStep.length} keydowns do not pair with the presses in order`);
  log(`page clock against the probe's: keydown - press min ${f1(Math.min(...keys.map(([kd], i) => kd - presses[i])))} ms`);
  const rows = keys.map(([kd, card, focus, paint], i) => {
    const press = presses[i];
    const mark = card >= 0 ? marks.find((m) => m[0] === card && m[1] >= kd - 1) : undefined;
    return {
      press,
      kd,
      card,
      mainPaint: card >= 0 && paint >= 0 ? kd + paint : NaN,
      osdMark: mark ? mark[1] : NaN,
      osdFrame: mark && mark[2] >= 0 ? mark[1] + mark[2] : NaN,
      osdPaint: mark && mark[3] >= 0 ? mark[1] + mark[3] : NaN,
    };
  });
  const moved = rows.filter((r) => r.card >= 0);
  const seen = moved.filter((r) => Number.isFinite(r.osdPaint));
  const cards = new Set(moved.map((r) => r.card));
  log(`\n== Right arrow in the open channel strip: ${moved.length} of ${PRESSES} presses moved the focus (${cards.size} distinct cards); ` +
    `the OSD window showed ${seen.length} of those moves (${moved.length - seen.length} never shown on their own)`);
  const osdLat = seen.map((r) => r.osdPaint - r.press);
  const mainLat = moved.filter((r) => Number.isFinite(r.mainPaint)).map((r) => r.mainPaint - r.press);
  log(`X key press -> OSD window painted the moved focus:  ${dist(osdLat)}  (goal p95 < 50 ms)`);
  log(`X key press -> OSD next animation frame (pre-paint): ${dist(seen.map((r) => r.osdFrame - r.press))}`);
  log(`X key press -> main window painted the moved focus: ${dist(mainLat)}  (reference, same run)`);
  const pair = seen.filter((r) => Number.isFinite(r.mainPaint));
  log(`OSD painted - main painted, per key:               ${dist(pair.map((r) => r.osdPaint - r.mainPaint))}`);
  log(`ratio of medians OSD/main: ${f1(quantile(osdLat, 0.5) / quantile(mainLat, 0.5))}x, of p95s: ${f1(quantile(osdLat, 0.95) / quantile(mainLat, 0.95))}x`);
  log(`parts: X press -> page keydown ${dist(moved.map((r) => r.kd - r.press))}`);
  log(`       main painted -> OSD focus mark set ${dist(pair.map((r) => r.osdMark - r.mainPaint))}`);
  log(`       OSD focus mark set -> OSD painted ${dist(seen.map((r) => r.osdPaint - r.osdMark))}`);

  // ---- Snapshots ----
  // [frame start, callback ms, outerHTML ms, send ms, bytes (0: unchanged, not sent), focus, scroll count, scroll signature]
  const inKeys = snaps.filter((s) => s[0] >= keysFrom && s[0] <= keysTo);
  // Only the time the keys were being pressed, not the pauses between the bursts.
  const burstSpans = bursts.map((b) => [presses[b.from], presses[b.to - 1] + 400]);
  const inBursts = snaps.filter((s) => burstSpans.some(([a, b]) => s[0] >= a && s[0] <= b));
  const burstSecs = burstSpans.reduce((t, [a, b]) => t + (b - a), 0) / 1000;
  const sent = inBursts.filter((s) => s[4] > 0);
  const unchanged = inBursts.filter((s) => s[4] === 0);
  const idle = snaps.filter((s) => s[0] >= idleFrom && s[0] <= idleTo);
  log(`\n== Mirror snapshots in the main window while arrowing (${f1(burstSecs)} s of bursts, ${burstSpans.length} bursts)`);
  log(`snapshots sent: ${sent.length} = ${f1(sent.length / burstSecs)} per second (keys: ${f1(PRESSES / burstSecs)} per second); ` +
    `snapshots taken but equal to the last (not sent): ${unchanged.length}`);
  log(`quiet, strip open, no key (${f1((idleTo - idleFrom) / 1000)} s): ${idle.filter((s) => s[4] > 0).length} sent, ${idle.filter((s) => s[4] === 0).length} taken and not sent`);
  log(`bytes per snapshot sent (UTF-8 JSON payload): ${dist(sent.map((s) => s[4]), 'B')}, mean ${f1(mean(sent.map((s) => s[4])))} B, ` +
    `${f1((sent.reduce((t, s) => t + s[4], 0) / burstSecs) / 1024)} KiB/s`);
  log(`main-thread time per snapshot sent (the whole frame callback): ${dist(sent.map((s) => s[1]))}, mean ${f1(mean(sent.map((s) => s[1])))} ms  (goal < 4 ms)`);
  log(`   of which outerHTML ${dist(sent.map((s) => s[2]))}; send (serialise + post) ${dist(sent.map((s) => s[3]))}`);
  if (unchanged.length) log(`main-thread time per snapshot not sent: ${dist(unchanged.map((s) => s[1]))}`);
  log(`main-thread time of the mirror per second of arrowing: ${f1(inBursts.reduce((t, s) => t + s[1], 0) / burstSecs)} ms/s`);
  const sigs = new Set(sent.map((s) => s[7]));
  log(`scrolled elements per snapshot: ${dist(sent.map((s) => s[6]), '')}; distinct scroll states sent: ${sigs.size} (e.g. ${[...sigs].slice(0, 3).join(' | ')})`);
  const osdIn = msgs.filter((m) => m[0] >= keysFrom && m[0] <= keysTo + 200);
  log(`OSD window, handling one snapshot (sanitise, patch, marks, scroll): ${dist(osdIn.map((m) => m[1]))} (${osdIn.length} messages)`);
  log(`   of which parsing the markup (DOMParser): ${dist(osdIn.map((m) => m[3]))}`);
  const perBurst = (xs, at, val) => burstSpans.map(([a, b]) => f1(quantile(xs.filter((m) => at(m) >= a && at(m) <= b + 200).map(val), 0.5))).join(' ');
  log(`   medians per burst, OSD handler: ${perBurst(osdIn, (m) => m[0], (m) => m[1])} ms; main snapshot: ${perBurst(sent, (s) => s[0], (s) => s[1])} ms; ` +
    `key -> OSD painted: ${perBurst(seen, (r) => r.press, (r) => r.osdPaint - r.press)} ms`);
  // The rail draws the cards within 30 of the focus: from card 31 on, every key drops one card at
  // the front and adds one at the end, which a patch by position sees as every card changed.
  const msgOfMark = (m) => osdIn.filter((g) => g[0] <= m[1]).at(-1);
  const byCard = (test) => marks.filter((m) => m[1] >= keysFrom && test(m[0])).map(msgOfMark).filter(Boolean).map((g) => g[1]);
  log(`   OSD handler with the focus on cards 1-30 (the rail's drawn cards only grow): ${dist(byCard((c) => c <= 30))}; ` +
    `on cards 31+ (they slide): ${dist(byCard((c) => c > 30))}`);
  log(`\nmachine at the end: ${uptime()} (2 cores, shared)`);
} finally {
  await host?.stop();
  probe.stop();
  compositor.stop();
  x.stop();
}
