// Shared pieces of the page's browser tests: the demo servers, a demo build of the page served from
// 127.0.0.1, Debian's Chromium driven by playwright-core, and a few page-side probes.

import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { DEMO_ENV, givePlaylist } from '../../../tools/demo/client.mjs';

const here = dirname(fileURLToPath(import.meta.url));
export const PAGE_DIR = resolve(here, '../..');
export const ROOT = resolve(PAGE_DIR, '..');
export const ARTEFACTS = join(ROOT, 'artefacts', 'page');

export { DEMO_ENV, DEMO_PANEL_LINE, VENDOR, demoAdmin, ensureDemo } from '../../../tools/demo/client.mjs';

const { chromium } = createRequire(import.meta.url)('playwright-core');
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Where the demo build goes: dist-demo, or OVZ_E2E_DIST when several runs share one checkout and
 * must not overwrite each other's pages mid-test.
 */
export const DEMO_DIST = resolve(PAGE_DIR, process.env.OVZ_E2E_DIST ?? 'dist-demo');

/** Builds the page against the demo servers into DEMO_DIST. */
export function buildDemoPage() {
  execFileSync('npx', ['vite', 'build', '--outDir', DEMO_DIST, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: PAGE_DIR,
    env: { ...process.env, ...DEMO_ENV },
    stdio: 'inherit',
  });
}

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

/** Serves a folder on 127.0.0.1; answers { url, close }. */
export async function serveDir(dir) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(dir, path === '/' ? 'index.html' : path);
    if (!file.startsWith(dir) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r)) };
}

/** Chromium with a fresh profile and a 1920 × 1080 window; answers { context, page, close }. */
export async function openBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'ovz-page-e2e-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1920, height: 1080 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => log.push('pageerror: ' + e.message));
  return {
    context,
    page,
    log,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Saves a screenshot as artefacts/page/<name>.png. */
export async function shot(page, name) {
  mkdirSync(ARTEFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTEFACTS, `${name}.png`) });
}

/** Which screen is shown: the value of its data-screen attribute. */
export const screenOf = (page) => page.evaluate(() => document.querySelector('[data-screen]')?.getAttribute('data-screen') ?? null);

export const focusedId = (page) => page.evaluate(() => document.activeElement?.getAttribute('data-sn-id') ?? null);

/**
 * The focus graph of a screen as the arrow keys see it: every navigable element is focused in turn
 * and each of the four keys is pressed once. Answers the ids reachable from the current focus.
 */
export async function reachableByArrows(page) {
  const start = await focusedId(page);
  const ids = await page.evaluate(() =>
    Array.from(document.querySelectorAll('[data-screen] [data-sn]')).map((el) => el.getAttribute('data-sn-id')),
  );
  const edges = new Map();
  for (const id of ids) {
    const next = new Set();
    for (const key of ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown']) {
      await page.evaluate((i) => document.querySelector(`[data-sn-id="${i}"]`).focus(), id);
      await page.keyboard.press(key);
      const now = await focusedId(page);
      if (now && now !== id) next.add(now);
    }
    edges.set(id, next);
  }
  const seen = new Set([start]);
  const queue = [start];
  while (queue.length) {
    for (const n of edges.get(queue.shift()) ?? []) {
      if (seen.has(n)) continue;
      seen.add(n);
      queue.push(n);
    }
  }
  return { start, all: ids, reachable: seen };
}

/** Waits until the page shows the given screen. */
export async function waitScreen(page, id, timeout = 15000) {
  await page.waitForSelector(`[data-screen="${id}"]`, { timeout });
}

/**
 * A new device opened at `url` is given the demo panel's account from outside (as the vendor's
 * website adds a playlist); the page reaches home by itself, the Live TV tile focused.
 */
export async function reachHomeOnDemoPanel(page, url) {
  await page.goto(url);
  await waitScreen(page, 'addlist');
  const mac = await page.textContent('[data-ident="mac"]');
  const key = await page.textContent('[data-ident="key"]');
  await givePlaylist(mac, key);
  await waitScreen(page, 'home', 15000);
  await page.waitForFunction(() => document.activeElement?.getAttribute('data-sn-id') === 'home-live', null, { timeout: 10000 });
}
