// Throughput of the page's M3U parser against two published parsers on the same generated lists,
// and the cost of turning a large Xtream live list into channel records. Figures are printed as
// rates and as ratios against references measured in this same run; nothing here fails on time.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { performance } from 'node:perf_hooks';
import { parseM3U as iptvPlaylistParse } from '@iptv/playlist';
import iptvPlaylistParser from 'iptv-playlist-parser';

const here = dirname(fileURLToPath(import.meta.url));
const pageDir = resolve(here, '../../page');
const sizes = (process.env.BENCH_SIZES ?? '100000,1000000').split(',').map(Number);

/** Builds the page's own modules (TypeScript) into one temporary ESM file with the page's Vite. */
async function buildPageModules() {
  const { build } = await import(pathToFileURL(join(pageDir, 'node_modules/vite/dist/node/index.js')).href);
  const out = mkdtempSync(join(tmpdir(), 'ovz-bench-m3u-'));
  const entry = join(out, 'entry.ts');
  writeFileSync(
    entry,
    `export { parseM3u, m3uChannels, xtreamChannels, cleanTitle } from ${JSON.stringify(join(pageDir, 'src/core/m3u/index.ts'))};\n`,
  );
  const settings = JSON.parse(readFileSync(resolve(pageDir, '../settings.json'), 'utf8'));
  await build({
    configFile: false,
    root: pageDir,
    logLevel: 'warn',
    define: { __OVZ_BUILD_SETTINGS__: JSON.stringify(settings), 'process.env.NODE_ENV': '"production"' },
    build: {
      lib: { entry, formats: ['es'], fileName: () => 'page-m3u.mjs' },
      outDir: out,
      emptyOutDir: false,
      minify: false,
      write: true,
      target: 'node20',
    },
  });
  const mod = await import(pathToFileURL(join(out, 'page-m3u.mjs')).href);
  rmSync(out, { recursive: true, force: true });
  return mod;
}

// Deterministic generator, so that runs compare like with like.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const COUNTRIES = ['UK', 'RO', 'DE', 'FR', 'IT', 'ES', 'US', 'TR', 'AR'];
const GROUPS = ['Entertainment', 'News', 'Sport, Live', 'Movies', 'Kids', 'Music', 'Documentary', 'Regional'];
const DECOR = ['', '', ' HD', ' ᴴᴰ', ' ᶠᴴᴰ', ' ★', ' 4K', ' | VIP', ' 🔥'];

function channelName(r, i) {
  const c = COUNTRIES[Math.floor(r() * COUNTRIES.length)];
  const style = Math.floor(r() * 3);
  const base = `Channel ${i}${DECOR[Math.floor(r() * DECOR.length)]}`;
  return style === 0 ? `${c}: ${base}` : style === 1 ? `|${c}| ${base}` : `${c} - ${base}`;
}

function generateList(count) {
  const r = rng(count);
  const parts = ['#EXTM3U x-tvg-url="http://epg.example.com/guide.xml.gz"'];
  for (let i = 0; i < count; i++) {
    const name = channelName(r, i);
    const group = `${COUNTRIES[i % COUNTRIES.length]} | ${GROUPS[Math.floor(r() * GROUPS.length)]}`;
    parts.push(
      `#EXTINF:-1 tvg-id="ch${i}.example" tvg-name="${name}" tvg-logo="http://logos.example.com/${i}.png" group-title="${group}",${name}`,
    );
    const roll = r();
    if (roll < 0.02) parts.push('#EXTVLCOPT:http-user-agent=Mozilla/5.0');
    if (roll < 0.005) parts.push(`rtmp://live.example.com/app/stream${i}`);
    else if (roll < 0.01) parts.push(`rtsp://cam.example.com:554/stream${i}`);
    else parts.push(`http://panel.example.com:8080/live/user/pass/${i}.ts`);
  }
  return parts.join('\n') + '\n';
}

function generateStreams(count) {
  const r = rng(count + 7);
  const streams = new Array(count);
  for (let i = 0; i < count; i++) {
    streams[i] = {
      num: i + 1,
      name: channelName(r, i),
      stream_type: 'live',
      stream_id: 100000 + i,
      stream_icon: r() < 0.5 ? `http://logos.example.com/${i}.png` : `images/${i}.png`,
      epg_channel_id: `ch${i}.example`,
      added: '1700000000',
      category_id: String(1 + Math.floor(r() * 300)),
      custom_sid: '',
      tv_archive: r() < 0.1 ? 1 : 0,
      direct_source: '',
      tv_archive_duration: 0,
    };
  }
  return JSON.stringify(streams);
}

function gc() {
  if (globalThis.gc) globalThis.gc();
}

/**
 * Median wall time of `runs` calls after one warm-up call; returns [ms, last result]. A call that
 * takes longer than SLOW_MS is measured once: that first call then is the figure.
 */
const SLOW_MS = 20_000;
function time(fn, runs) {
  gc();
  const w0 = performance.now();
  let result = fn();
  const warm = performance.now() - w0;
  if (warm > SLOW_MS) return [warm, result];
  gc();
  const samples = [];
  for (let i = 0; i < runs; i++) {
    result = null;
    gc();
    const t0 = performance.now();
    result = fn();
    samples.push(performance.now() - t0);
  }
  samples.sort((a, b) => a - b);
  return [samples[Math.floor(samples.length / 2)], result];
}

const fmt = (n) => Math.round(n).toLocaleString('en-US');

const page = await buildPageModules();

for (const size of sizes) {
  const text = generateList(size);
  const runs = size >= 1_000_000 ? 3 : 7;
  console.log(`\nM3U list of ${fmt(size)} entries (${(text.length / 1e6).toFixed(1)} M characters), median of ${runs} runs`);
  const results = [
    ['page parseM3u', () => page.parseM3u(text), (r) => r.length],
    ['@iptv/playlist 1.2.1', () => iptvPlaylistParse(text), (r) => r.channels.length],
    ['iptv-playlist-parser 0.15.2', () => iptvPlaylistParser.parse(text), (r) => r.items.length],
  ].map(([label, fn, count]) => {
    const [ms, result] = time(fn, runs);
    const n = count(result);
    console.log(`  ${label.padEnd(28)} ${ms.toFixed(1).padStart(9)} ms  ${fmt((size / ms) * 1000).padStart(12)} entries/s  (${fmt(n)} entries)`);
    return { label, ms };
  });
  const [ours, ...others] = results;
  const fastest = others.reduce((a, b) => (a.ms < b.ms ? a : b));
  console.log(`  ratio page / fastest published parser (${fastest.label}): ${(fastest.ms / ours.ms).toFixed(2)}x`);
  gc();
}

{
  const count = 100_000;
  const body = generateStreams(count);
  const session = { baseUrl: 'http://panel.example.com:8080/', username: 'user', password: 'pass' };
  console.log(`\nXtream live list of ${fmt(count)} streams (${(body.length / 1e6).toFixed(1)} M characters of JSON), median of 7 runs`);
  const [parseMs, streams] = time(() => JSON.parse(body), 7);
  const [channelsMs, channels] = time(() => page.xtreamChannels(session, streams), 7);
  console.log(`  JSON.parse of the panel answer     ${parseMs.toFixed(1).padStart(9)} ms`);
  console.log(`  xtreamChannels into LiveChannel    ${channelsMs.toFixed(1).padStart(9)} ms  (${fmt(channels.length)} channels)`);
  console.log(`  ratio xtreamChannels / JSON.parse: ${(channelsMs / parseMs).toFixed(2)}x`);

  // The display-title rule against the same rule written as a chain of regular expressions.
  const names = streams.map((s) => s.name);
  const MODIFIER = Object.fromEntries(
    [...'\u1D2C\u1D2E\u1D9C\u1D30\u1D31\u1DA0\u1D33\u1D34\u1D35\u1D36\u1D37\u1D38\u1D39\u1D3A\u1D3C\u1D3E\u1D3F\u02E2\u1D40\u1D41\u2C7D\u1D42\u02E3\u02B8\u1DBB'].map(
      (c, i) => [c, 'ABCDEFGHIJKLMNOPRSTUVWXYZ'[i]],
    ),
  );
  const chain = (input) => {
    const t = input.trim();
    if (t === '') return '';
    const r = t
      .replace(/[\u1D2C\u1D2E\u1D9C\u1D30\u1D31\u1DA0\u1D33-\u1D3A\u1D3C\u1D3E\u1D3F\u02E2\u1D40\u1D41\u2C7D\u1D42\u02E3\u02B8\u1DBB]/g, (c) => MODIFIER[c])
      .replace(/[\u2190-\u21FF\u2300-\u23FF\u2460-\u24FF\u25A0-\u27BF\u2B00-\u2BFF\uFE00-\uFE0F\u20E3]|[\u{10000}-\u{10FFFF}]/gu, ' ')
      .replace(/[|_~*•=+]+/g, ' ')
      .replace(/\s{2,}/g, ' ')
      .trim()
      .replace(/^[-:.,\s]+|[-:.,\s]+$/g, '');
    return r || t;
  };
  const [fastMs] = time(() => names.map(page.cleanTitle), 7);
  const [chainMs] = time(() => names.map(chain), 7);
  console.log(`  cleanTitle over ${fmt(count)} names      ${fastMs.toFixed(1).padStart(9)} ms; regular-expression chain ${chainMs.toFixed(1)} ms; ratio ${(chainMs / fastMs).toFixed(2)}x`);
}
