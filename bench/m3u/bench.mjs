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
    define: {
      __OVZ_BUILD_SETTINGS__: JSON.stringify(settings),
      __OVZ_VERSION__: JSON.stringify(readFileSync(resolve(pageDir, '../VERSION'), 'utf8').trim()),
      __OVZ_BUILD_STAMP__: JSON.stringify('bench'),
      'process.env.NODE_ENV': '"production"',
    },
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

// Every parser's entries in one shape, absent fields as '' (the page leaves them undefined, the
// published parsers give '').
const shapeOf = {
  page: (r) => r.map((e) => ({ name: e.name, url: e.url, group: e.group ?? '', logo: e.logo ?? '' })),
  iptvPlaylist: (r) => r.channels.map((c) => ({ name: c.name ?? '', url: c.url ?? '', group: c.groupTitle ?? '', logo: c.tvgLogo ?? '' })),
  iptvPlaylistParser: (r) => r.items.map((c) => ({ name: c.name ?? '', url: c.url ?? '', group: c.group?.title ?? '', logo: c.tvg?.logo ?? '' })),
};

// Differences the README explains, per parser: they do not keep its figure out of the ratio.
const EXPLAINED = {
  // @iptv/playlist keeps only http(s) entries; the page plays rtmp, rtmps and rtsp too.
  iptvPlaylist: (kind, entry) => kind === 'only in page' && /^(rtmps?|rtsp):/i.test(entry.url),
  iptvPlaylistParser: () => false,
};

/**
 * Compares two parsers' entries, matched by URL (each generated URL is unique): entries only one
 * of them has, and per field the entries whose values differ. Answers the counts by kind and a
 * few examples of each unexplained kind.
 */
function compare(page, other, explained) {
  const byUrl = new Map(other.map((e) => [e.url, e]));
  const counts = new Map();
  const examples = new Map();
  const note = (kind, entry, detail) => {
    const ok = explained(kind, entry);
    const key = kind + (ok ? ' (explained)' : '');
    counts.set(key, (counts.get(key) ?? 0) + 1);
    if (!ok && (examples.get(key)?.length ?? 0) < 2) examples.set(key, [...(examples.get(key) ?? []), detail]);
  };
  for (const e of page) {
    const o = byUrl.get(e.url);
    if (!o) {
      note('only in page', e, e.url);
      continue;
    }
    byUrl.delete(e.url);
    for (const field of ['name', 'group', 'logo']) {
      if (e[field] !== o[field]) note(`${field} differs`, e, `page ${JSON.stringify(e[field])} / other ${JSON.stringify(o[field])}`);
    }
  }
  for (const o of byUrl.values()) note('only in other', o, o.url);
  let unexplained = 0;
  for (const [k, n] of counts) if (!k.endsWith('(explained)')) unexplained += n;
  return { counts, examples, unexplained };
}

for (const size of sizes) {
  const text = generateList(size);
  const runs = size >= 1_000_000 ? 3 : 7;
  console.log(`\nM3U list of ${fmt(size)} entries (${(text.length / 1e6).toFixed(1)} M characters), median of ${runs} runs`);
  const results = [
    ['page parseM3u', 'page', () => page.parseM3u(text)],
    ['@iptv/playlist 1.2.1', 'iptvPlaylist', () => iptvPlaylistParse(text)],
    ['iptv-playlist-parser 0.15.2', 'iptvPlaylistParser', () => iptvPlaylistParser.parse(text)],
  ].map(([label, key, fn]) => {
    const [ms, result] = time(fn, runs);
    const entries = shapeOf[key](result);
    console.log(`  ${label.padEnd(28)} ${ms.toFixed(1).padStart(9)} ms  ${fmt((size / ms) * 1000).padStart(12)} entries/s  (${fmt(entries.length)} entries)`);
    return { label, key, ms, entries };
  });
  const [ours, ...others] = results;
  // Outputs compared entry by entry; a parser whose output differs from the page's in a way the
  // README does not explain is not a like-for-like reference, and its time stays out of the ratio.
  const comparable = [];
  for (const o of others) {
    const { counts, examples, unexplained } = compare(ours.entries, o.entries, EXPLAINED[o.key]);
    const parts = [...counts].map(([k, n]) => `${k}: ${fmt(n)}`);
    console.log(`  page vs ${o.label}: ${parts.length ? parts.join(', ') : 'identical names, URLs, groups and logos'}`);
    for (const [k, ex] of examples) console.log(`    e.g. ${k}: ${ex.join('; ')}`);
    if (unexplained === 0) comparable.push(o);
    else console.log(`    ${fmt(unexplained)} unexplained differences: not counted in the ratio`);
  }
  if (comparable.length) {
    const fastest = comparable.reduce((a, b) => (a.ms < b.ms ? a : b));
    console.log(`  ratio page / fastest agreeing published parser (${fastest.label}): ${(fastest.ms / ours.ms).toFixed(2)}x`);
  } else {
    console.log('  no published parser agrees with the page on this list: no ratio');
  }
  for (const r of results) r.entries = null;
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
