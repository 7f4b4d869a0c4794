// Arrow-key focus latency of the page's navigator in Debian's Chromium: a 2,000-element page
// against a 20-element reference measured in the same run.

import { createRequire } from 'node:module';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '../..');
const pageDir = join(root, 'page');
const require = createRequire(join(pageDir, 'package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(pathToFileURL(join(pageDir, 'node_modules/vite/dist/node/index.js')).href);

const PRESSES = Number(process.env.PRESSES ?? 200);
const SIZES = [20, 2000];
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';

const out = mkdtempSync(join(tmpdir(), 'navbench-'));
const profile = mkdtempSync(join(tmpdir(), 'navbench-profile-'));
await build({ root: here, base: './', logLevel: 'warn', build: { outDir: out, emptyOutDir: true } });

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
  const file = join(out, path === '/' ? 'index.html' : path);
  if (!file.startsWith(out) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${server.address().port}/`;

// Playwright hands the fresh profile directory to Chromium as --user-data-dir itself.
const context = await chromium.launchPersistentContext(profile, {
  executablePath: CHROMIUM,
  headless: true,
  viewport: { width: 1920, height: 1080 },
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ],
});

// A fixed walk that keeps changing direction, so presses cross panels as well as stay in them.
function walk(count) {
  const keys = [];
  let seed = 7;
  for (let i = 0; i < count; i++) {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    keys.push(['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown'][seed % 6]);
  }
  return keys;
}

const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

async function measure(n) {
  const page = await context.newPage();
  await page.goto(`${base}?n=${n}`);
  await page.waitForSelector('body[data-ready="1"]');
  await page.evaluate(() => window.__bench.focusFirst());
  // Warm-up presses let the engine compile the navigator before anything is counted.
  for (const k of walk(20)) await page.keyboard.press(k);
  await page.evaluate(() => window.__bench.reset());
  for (const k of walk(PRESSES)) await page.keyboard.press(k);
  const samples = await page.evaluate(() => window.__bench.samples.slice());
  await page.close();
  const sorted = samples.sort((a, b) => a - b);
  return { n, moves: sorted.length, p50: pct(sorted, 50), p95: pct(sorted, 95), max: sorted[sorted.length - 1] };
}

const probe = await context.newPage();
const version = await probe.evaluate(() => navigator.userAgent.match(/Chrome\/([\d.]+)/)?.[1] ?? '?');
await probe.close();

try {
  const results = [];
  for (const n of SIZES) results.push(await measure(n));
  const [ref, big] = results;
  const f = (v) => v.toFixed(3).padStart(8);
  console.log(`navigator arrow-key latency, ${PRESSES} presses per page, Chromium ${version}, load average ${loadavg()[0].toFixed(1)}`);
  console.log('elements  moves   p50 ms   p95 ms   max ms');
  for (const r of results) console.log(`${String(r.n).padStart(8)} ${String(r.moves).padStart(6)} ${f(r.p50)} ${f(r.p95)} ${f(r.max)}`);
  console.log(`ratio ${big.n}/${ref.n}: p50 ${(big.p50 / ref.p50).toFixed(1)}x, p95 ${(big.p95 / ref.p95).toFixed(1)}x`);
  console.log(`goal: p95 under 16.7 ms at ${big.n} elements -> ${big.p95 < 16.7 ? 'met' : 'NOT met'}`);
} finally {
  await context.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
