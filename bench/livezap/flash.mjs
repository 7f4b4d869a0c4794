// Old-picture flashes on a channel change in the real player, read off the X screen: after the
// channel key the old channel's picture leaves the screen (the video window is hidden while the
// next stream loads); a flash is that picture coming back before (or after) the next channel's
// picture appears. Prints every switch and how many flashed.
//
// DOUBLE=1 changes channel twice in quick succession, as a viewer who overshoots does: Next, then
// 150-500 ms later (while the next channel is still loading) Prior. The channel passed through
// must not appear after the second key: counted is any read showing it once the second key was
// pressed and the screen had shown something else.
//
// Usage: node flash.mjs FRAMEPROBE_EXE [SWITCHES]

import { loadavg } from 'node:os';
import { startXvfb, startCompositor, sleep } from '../../host/tests/e2e/harness.mjs';
import { demoUp, startOnLine, STATE_PROBE, key, startProbe, openChannel, windowInfo, colourDistance, settledColour } from './session.mjs';

const [probeExe, countArg] = process.argv.slice(2);
const SWITCHES = Number(countArg ?? 30);
// Channels 105 and 106 of group 3 of the demo line are plain colours (teal, dark red) with their
// name and clock in the left corners.
const GROUP = '3';
const CH_A = 105;
const TOL = 28;
const EARLY = process.env.EARLY === '1';
const DOUBLE = process.env.DOUBLE === '1';
const SLOW_MS = Number(process.env.SLOW_MS ?? 1500);
const PANEL = 'http://panel.demo.test';

const x = await startXvfb(1920, 1080);
// COMPOSITOR=1: with a compositing manager, as on most desktops (the OSD window's clear parts are
// see-through then).
const compositor = process.env.COMPOSITOR === '1' ? await startCompositor(x.display) : null;
const probe = startProbe(probeExe, x.display);
let session;
try {
  await demoUp();
  session = await startOnLine({ display: x.display, username: 'demo', password: 'demo', script: STATE_PROBE });
  const { host } = session;
  await openChannel(session, x.display, GROUP, CH_A);
  const [, wid] = host.log().match(/\[start\] pid=\d+ .* wid=(\d+) /);
  await sleep(2000);
  const video = windowInfo(x.display, wid);
  if (!video.mapped) throw new Error('the video host window is not shown: ' + JSON.stringify(video));
  const area = `${Math.round(video.x + video.w * 0.62)} ${Math.round(video.y + video.h * 0.45)} 48 24`;
  const far = colourDistance;
  const settled = (not) => settledColour(probe, area, not, TOL);
  const colA = await settled(null);
  key(x.display, 'Next');
  const colB = await settled(colA);
  if (far(colA, colB) < 3 * TOL) throw new Error('the two channels look alike in the patch');
  key(x.display, 'Prior');
  await settled(colB);
  const rgb = (c) => c.map((v) => Math.round(v)).join(' ');
  console.log(`${compositor ? 'with' : 'without'} a compositing manager; patch ${area}; channel A rgb(${rgb(colA)}) channel B rgb(${rgb(colB)})`);

  // The demo servers are shared: another suite may clear the switch, so it is set before every
  // change, and only changes whose picture came after the forced map count as shown early.
  const slowStart = () =>
    fetch(PANEL + '/demo/faults', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ slow_ms: SLOW_MS, path: '/live/demo/demo/10' }),
    }).catch(() => {}); // a switch whose start was not slowed is not counted as looked at
  if (EARLY) console.log(`channels answered ${SLOW_MS} ms late; the video window is mapped by force 800 ms after each key`);
  let early = 0;
  let flashed = 0;
  const frames = [];
  const flashMs = [];
  for (let k = 0; k < SWITCHES; k++) {
    // At random points of the streams' keyframe cycle, as a viewer would press.
    await sleep(1000 + Math.random() * 2000);
    let down = k % 2 === 0;
    if (DOUBLE) {
      // From A: Next (to B), and back with Prior before B has settled; B is then the picture
      // that must not come.
      await probe.ask('press Next');
      await sleep(150 + Math.random() * 350);
      down = false;
    }
    const [from, to] = down ? [colA, colB] : [colB, colA];
    if (EARLY) await slowStart();
    const r = await probe.ask(`zapkey ${down ? 'Next' : 'Prior'} ${area} ${rgb(to)} ${rgb(from)} ${TOL} 15000` + (EARLY ? ` ${wid} 800` : ''));
    const [, frame, , , , flash, , times, , left] = r.split(' ');
    frames.push(Number(frame));
    if (EARLY && Number(frame) > 850) early++;
    if (Number(times) > 0) {
      flashed++;
      flashMs.push(Number(flash));
    }
    console.log(`switch ${k + 1} ${DOUBLE ? 'Next+Prior' : down ? 'Next ' : 'Prior'}: next picture at ${Number(frame).toFixed(0)} ms; old picture left at ${Number(left).toFixed(0)} ms, back ${times} time(s), ${Number(flash).toFixed(0)} ms`);
  }
  const sorted = frames.filter((f) => f >= 0).sort((a, b) => a - b);
  if (EARLY) console.log(`\nthe window was shown while the next channel was still loading in ${early} of ${SWITCHES} switches`);
  console.log(`${EARLY ? '' : '\n'}old picture came back in ${flashed} of ${SWITCHES} switches` + (flashMs.length ? ` (${flashMs.map((v) => v.toFixed(0)).join(', ')} ms)` : ''));
  console.log(`key -> next picture: median ${sorted[Math.floor(sorted.length / 2)]?.toFixed(0)} ms, max ${sorted.at(-1)?.toFixed(0)} ms, ${SWITCHES - sorted.length} timed out; load ${loadavg()[0].toFixed(2)}`);
} finally {
  if (EARLY) await fetch(PANEL + '/demo/faults', { method: 'DELETE' }).catch(() => {});
  probe.stop();
  await session?.host.stop();
  compositor?.stop();
  x.stop();
}
