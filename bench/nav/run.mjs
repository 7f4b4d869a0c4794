// Arrow-key latency of the page's navigator in Debian's Chromium, from the key to the first painted
// frame with the moved focus: a 2,000-element scrolling list against a 20-element reference
// measured in the same run.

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

const PRESSES = Number(process.env.PRESSES ?? 400);
const SEED = Number(process.env.SEED ?? Math.floor(Math.random() * 2 ** 31));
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

// A random walk (seeded, so a run can be repeated with SEED=) that keeps changing direction, with
// more Down and Right than Up and Left so that it works its way down the list and scrolls it.
function rng(seed) {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 2 ** 32;
  };
}
const KEYS = ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown', 'ArrowDown'];

const quantile = (sorted, q) => {
  if (sorted.length === 0) return NaN;
  const pos = (sorted.length - 1) * q;
  const lo = Math.floor(pos);
  return sorted[lo] + (sorted[Math.min(lo + 1, sorted.length - 1)] - sorted[lo]) * (pos - lo);
};
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { n: s.length, p50: quantile(s, 0.5), p95: quantile(s, 0.95), max: s[s.length - 1] };
};

async function measure(n, seed) {
  const random = rng(seed + n);
  const page = await context.newPage();
  await page.goto(`${base}?n=${n}`);
  await page.waitForSelector('body[data-ready="1"]');
  await page.evaluate(() => window.__bench.focusFirst());
  const press = async () => {
    await page.keyboard.press(KEYS[Math.floor(random() * KEYS.length)]);
    // Keys 40-160 ms apart at random, so that they land at any point of the frame cycle.
    await new Promise((r) => setTimeout(r, 40 + random() * 120));
  };
  // Warm-up presses let the engine compile the navigator before anything is counted.
  for (let i = 0; i < 30; i++) await press();
  await page.waitForFunction(() => window.__bench.idle());
  await page.evaluate(() => window.__bench.reset());
  for (let i = 0; i < PRESSES; i++) await press();
  await page.waitForFunction(() => window.__bench.idle(), null, { timeout: 5000 }).catch(() => {});
  const { samples, edges, scrollHeight, clientHeight } = await page.evaluate(() => ({
    samples: window.__bench.samples.slice(),
    edges: window.__bench.edges(),
    scrollHeight: window.__bench.scrollHeight(),
    clientHeight: window.__bench.clientHeight(),
  }));
  await page.close();
  return {
    n,
    presses: PRESSES,
    painted: stats(samples.map((s) => s.painted)),
    paintedScrolled: stats(samples.filter((s) => s.scrolled).map((s) => s.painted)),
    focused: stats(samples.map((s) => s.focused)),
    delivered: stats(samples.map((s) => s.delivered)),
    scrolled: samples.filter((s) => s.scrolled).length,
    edges,
    scrolls: scrollHeight > clientHeight,
  };
}

const probe = await context.newPage();
const version = await probe.evaluate(() => navigator.userAgent.match(/Chrome\/([\d.]+)/)?.[1] ?? '?');
await probe.close();

try {
  const results = [];
  for (const n of SIZES) results.push(await measure(n, SEED));
  const [ref, big] = results;
  const f = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-').padStart(7);
  console.log(`navigator: arrow key -> first painted frame with the moved focus; ${PRESSES} random presses per page (SEED=${SEED}), Chromium ${version}, load average ${loadavg()[0].toFixed(1)}`);
  console.log('elements  moves scrolled  edges | painted p50   p95    max | scrolled p50  p95 | focusin p50  p95 | delivery p50');
  for (const r of results) {
    console.log(
      `${String(r.n).padStart(8)} ${String(r.painted.n).padStart(6)} ${String(r.scrolled).padStart(8)} ${String(r.edges).padStart(6)} |` +
        `${f(r.painted.p50)} ${f(r.painted.p95)} ${f(r.painted.max)} |${f(r.paintedScrolled.p50)} ${f(r.paintedScrolled.p95)} |` +
        `${f(r.focused.p50)} ${f(r.focused.p95)} |${f(r.delivered.p50)}` + (r.scrolls ? '' : '  (this page does not scroll)'),
    );
  }
  console.log(`ratio ${big.n}/${ref.n} (painted): p50 ${(big.painted.p50 / ref.painted.p50).toFixed(2)}x, p95 ${(big.painted.p95 / ref.painted.p95).toFixed(2)}x`);
  console.log(`goal: p95 key -> painted under two 60 Hz frames (33.3 ms) at ${big.n} elements -> ${big.painted.p95 < 33.3 ? 'met' : 'NOT met'}`);
} finally {
  await context.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
  rmSync(profile, { recursive: true, force: true });
}
