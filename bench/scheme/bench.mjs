// A 40 MB JSON body fetched by the page in the real host, through the ovzfetch scheme and directly
// from the same local server, in the same run, rounds alternating. Prints the time of each transfer,
// the longest gap between animation frames during it, and the scheme/direct ratio of the medians.
//
// Usage: node bench/scheme/bench.mjs [ROUNDS] [MEGABYTES]

import http from 'node:http';
import { readFileSync } from 'node:fs';
import { startXvfb, startHost } from '../../host/tests/e2e/harness.mjs';

const ROUNDS = Number(process.argv[2] ?? 5);
const MEGABYTES = Number(process.argv[3] ?? 40);

// A catalogue-shaped array of objects, like a provider's stream list.
function catalogue(bytes) {
  const parts = ['['];
  let size = 1;
  for (let i = 0; size < bytes; i++) {
    const item = JSON.stringify({
      num: i,
      name: `Canal de test ${i} HD`,
      stream_type: 'live',
      stream_id: 100000 + i,
      stream_icon: `http://logo.example.com/icons/${i % 977}.png`,
      epg_channel_id: `ch${i}.ro`,
      added: '1700000000',
      category_id: String(i % 61),
      tv_archive: i % 3 === 0 ? 1 : 0,
    });
    parts.push(i === 0 ? item : ',' + item);
    size += item.length + 1;
  }
  parts.push(']');
  return Buffer.from(parts.join(''));
}

const body = catalogue(MEGABYTES * 1024 * 1024);

const server = http.createServer((req, res) => {
  if (req.url.startsWith('/big.json')) {
    res.writeHead(200, {
      'Content-Type': 'application/json',
      'Content-Length': body.length,
      'Access-Control-Allow-Origin': '*',
      'Cache-Control': 'no-store',
    });
    res.end(body);
  } else {
    res.writeHead(404);
    res.end();
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/big.json`;

// Each transfer: a requestAnimationFrame loop notes the longest gap between frames while the body
// is fetched and read as text; a unique query keeps any cache out of it.
const script = `
whenLoaded(async () => {
  if (__label !== 'main') return;
  await window.appNative.setAllowedHost('127.0.0.1');
  const target = ${JSON.stringify(url)};
  const size = ${body.length};
  async function transfer(mode, n, stream = false) {
    const u = target + '?n=' + n + mode;
    const address = mode === 'scheme' ? 'ovzfetch://localhost/?u=' + encodeURIComponent(u) + '&t=60000' : u;
    let last = performance.now();
    let gap = 0;
    let running = true;
    const frame = (t) => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; if (running) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    await sleep(100);
    const t0 = performance.now();
    const res = await fetch(address);
    let length = 0;
    let chunks = 0;
    let biggest = 0;
    if (stream) {
      // Transport only: the chunks are counted and dropped, nothing is decoded.
      const reader = res.body.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks++;
        length += value.byteLength;
        biggest = Math.max(biggest, value.byteLength);
      }
    } else {
      length = (await res.text()).length;
    }
    const ms = performance.now() - t0;
    running = false;
    gap = Math.max(gap, performance.now() - last);
    const out = { mode, n, status: res.status, ok: length === size, ms: Math.round(ms), gap: Math.round(gap) };
    if (stream) Object.assign(out, { chunks, biggest });
    return out;
  }
  // Idle reference: the frame gaps of this page with nothing to do, once its own start has settled.
  await sleep(2000);
  const idle = await (async () => {
    let last = performance.now(); let gap = 0; let running = true;
    const frame = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; if (running) requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    await sleep(1500);
    running = false;
    return Math.round(gap);
  })();
  report('idle', { gap: idle });
  // Warm-up: one of each, not counted (first connection, first use of the scheme).
  report('warm', [await transfer('direct', 0), await transfer('scheme', 0)]);
  for (let i = 1; i <= ${ROUNDS}; i++) {
    const order = i % 2 ? ['direct', 'scheme'] : ['scheme', 'direct'];
    for (const mode of order) report('t', await transfer(mode, i));
    await sleep(300);
  }
  // Where the time goes: the same transfers read chunk by chunk without decoding.
  report('stream', [await transfer('direct', 99, true), await transfer('scheme', 99, true)]);
  report('done', true);
});`;

function ticks(path) {
  try {
    const stat = readFileSync(path, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(f[11]) + Number(f[12]);
  } catch {
    return 0;
  }
}

// Clock ticks (10 ms) used so far by the host, its UI thread, and its web and network processes.
function cpuNow(pid) {
  const out = { ui: ticks(`/proc/${pid}/task/${pid}/stat`), host: ticks(`/proc/${pid}/stat`), web: 0, net: 0 };
  for (const child of readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) {
    let comm = '';
    try {
      comm = readFileSync(`/proc/${child}/comm`, 'utf8');
    } catch {}
    if (comm.startsWith('WebKitWebProces')) out.web += ticks(`/proc/${child}/stat`);
    else if (comm.startsWith('WebKitNetworkPr')) out.net += ticks(`/proc/${child}/stat`);
  }
  return out;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const x = await startXvfb();
const host = await startHost({ display: x.display, script });
console.log(`host pid ${host.proc.pid}`);
let failed = false;
try {
  // CPU used between two reports of the page, by process: the host's UI thread, the rest of the
  // host (the scheme's fetch runs on its worker threads), the web processes and the network process.
  const cpu = [];
  let seen = 0;
  let before = cpuNow(host.proc.pid);
  const until = Date.now() + 60000 + ROUNDS * 2 * 30000;
  while (!host.reports().some((r) => r.label === 'main:done')) {
    if (Date.now() > until || host.proc.exitCode !== null) throw new Error('the page did not finish: ' + host.log().slice(-2000));
    // The warm-up report opens the first measured interval; what came before it is not counted.
    const count = host.reports().filter((r) => ['main:warm', 'main:t', 'main:stream'].includes(r.label)).length;
    if (count > seen) {
      const now = cpuNow(host.proc.pid);
      cpu.push(Object.fromEntries(Object.keys(now).map((k) => [k, now[k] - before[k]])));
      before = now;
      seen = count;
    }
    await new Promise((r) => setTimeout(r, 20));
  }
  const all = host.reports();
  const idle = all.find((r) => r.label === 'main:idle').value.gap;
  const rows = all.filter((r) => r.label === 'main:t').map((r) => r.value);
  const bad = rows.filter((r) => r.status !== 200 || !r.ok);
  if (bad.length) {
    failed = true;
    console.error('transfers that failed or came back short:', JSON.stringify(bad));
  }
  console.log(`body ${(body.length / 1048576).toFixed(1)} MiB, ${ROUNDS} rounds alternating; idle page frame gap ${idle} ms`);
  console.log('round  mode    time ms  longest frame gap ms');
  console.log('                                      CPU ms during it: host UI thread, rest of host, web processes, network process');
  rows.forEach((r, i) => {
    const c = cpu[i + 1] ?? {};
    const ms = (t) => String((t ?? 0) * 10).padStart(6);
    console.log(`${String(r.n).padStart(5)}  ${r.mode.padEnd(6)}  ${String(r.ms).padStart(7)}  ${String(r.gap).padStart(8)}          ${ms(c.ui)} ${ms(c.host - c.ui)} ${ms(c.web)} ${ms(c.net)}`);
  });
  const by = (m) => rows.filter((r) => r.mode === m);
  const direct = median(by('direct').map((r) => r.ms));
  const scheme = median(by('scheme').map((r) => r.ms));
  const gapOf = (m) => Math.max(...by(m).map((r) => r.gap));
  console.log(`median direct ${direct} ms, median scheme ${scheme} ms, ratio scheme/direct ${(scheme / direct).toFixed(2)}x (goal <= 1.2x)`);
  console.log(`longest frame gap: direct ${gapOf('direct')} ms, scheme ${gapOf('scheme')} ms (goal < 50 ms)`);
  const warm = all.find((r) => r.label === 'main:warm')?.value;
  if (warm) console.log(`warm-up (not counted): ${warm.map((w) => `${w.mode} ${w.ms} ms gap ${w.gap} ms`).join(', ')}`);
  const stream = all.find((r) => r.label === 'main:stream')?.value;
  if (stream)
    for (const r of stream)
      console.log(`read chunk by chunk, no decoding: ${r.mode} ${r.ms} ms, ${r.chunks} chunks (largest ${r.biggest} B), longest frame gap ${r.gap} ms`);
  const logged = host.log().match(/\[punte\][^\n]*/g)?.length ?? 0;
  const peak = readFileSync(`/proc/${host.proc.pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)?.[1];
  console.log(`scheme requests logged by the host: ${logged}; host process peak resident ${Math.round(peak / 1024)} MiB`);
} catch (e) {
  failed = true;
  console.error(String(e.message ?? e).slice(0, 4000));
} finally {
  await host.stop();
  server.closeAllConnections?.();
  server.close();
  x.stop();
}
process.exit(failed ? 1 : 0);
