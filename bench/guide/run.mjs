// The TV guide on the demo panel's 100,000-channel account, in Debian's Chromium: how long after
// the channel list arrives the first rows show programmes, how many programme requests are on the
// wire at once and in total after scrolling 200 rows, and arrow key to focus while scrolling.

import { loadavg } from 'node:os';
import { buildDemoPage, DEMO_DIST, demoAdmin, ensureDemo, openBrowser, serveDir } from '../../page/test/e2e/support.mjs';

const ROWS = Number(process.env.ROWS ?? 200);
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
const ms = (v) => (v === undefined ? '-' : v.toFixed(1) + ' ms');

await ensureDemo();
await demoAdmin('DELETE', '/demo/faults');
await demoAdmin('DELETE', 'http://panel.demo.test/demo/faults');
if (!process.env.NO_BUILD) buildDemoPage();
const site = await serveDir(DEMO_DIST);
const b = await openBrowser();
const page = b.page;

// Programme-table requests on the wire, counted from the browser's own network events.
let inFlight = 0;
let maxInFlight = 0;
let total = 0;
const isTable = (r) => r.url().includes('action=get_simple_data_table');
b.context.on('request', (r) => {
  if (!isTable(r)) return;
  total++;
  inFlight++;
  maxInFlight = Math.max(maxInFlight, inFlight);
});
const done = (r) => {
  if (isTable(r)) inFlight--;
};
b.context.on('requestfinished', done);
b.context.on('requestfailed', done);

// Stamps taken inside the page: a key press (a capture listener registered before the
// navigator's), the focus change it causes, and the first programme cell drawn.
await page.addInitScript(() => {
  const w = window;
  w.__bench = { keys: [], samples: [], firstCell: 0 };
  let pressed = 0;
  window.addEventListener('keydown', () => (pressed = performance.now()), true);
  document.addEventListener('focusin', () => {
    if (pressed) w.__bench.samples.push(performance.now() - pressed);
    pressed = 0;
  }, true);
  const seen = () => {
    if (!w.__bench.firstCell && document.querySelector('.epg-prog[data-prog-sid]')) w.__bench.firstCell = performance.now();
  };
  document.addEventListener('DOMContentLoaded', () => new MutationObserver(seen).observe(document.body, { subtree: true, childList: true }));
});

/** A fresh device on `user`'s account, home shown. */
async function device(user) {
  await page.goto(site.url);
  await page.evaluate(() => localStorage.clear());
  await page.context().clearCookies();
  await page.reload();
  await page.waitForSelector('[data-screen="addlist"]', { timeout: 20000 });
  const mac = await page.textContent('[data-ident="mac"]');
  const key = await page.textContent('[data-ident="key"]');
  await demoAdmin('POST', '/demo/devices', { mac, demo: false });
  await demoAdmin('POST', '/demo/playlists', { mac, device_key: key, type: 'xc', name: user, server: 'http://panel.demo.test', username: user, password: user });
  await page.waitForSelector('[data-screen="home"]', { timeout: 30000 });
}

/** Arrow keys from the focused channel cell, each stamped; answers the sorted samples. */
async function keyWalk(keys) {
  await page.waitForFunction(() => document.activeElement?.classList.contains('epg-ch'), null, { timeout: 10000 });
  await page.evaluate(() => (window.__bench.samples.length = 0));
  for (const k of keys) await page.keyboard.press(k);
  await page.waitForTimeout(1000);
  return (await page.evaluate(() => window.__bench.samples.slice())).sort((a, b) => a - b);
}

// Reference, same run: the guide of the demo account (eight channels), the focus going down and
// up its channel column as many times.
await device('demo');
await page.focus('[data-sn-id="home-epg"]');
await page.keyboard.press('Enter');
await page.waitForSelector('.epg-prog[data-prog-sid]', { timeout: 30000 });
const refKeys = Array.from({ length: ROWS }, (_, i) => (Math.floor(i / 6) % 2 === 0 ? 'ArrowDown' : 'ArrowUp'));
const reference = await keyWalk(refKeys);
await page.keyboard.press('Backspace');
await page.waitForSelector('[data-screen="home"]');
maxInFlight = 0;
total = 0;

await device('big');

// Open the guide; the list may already be on its way (the app root warms it when home shows).
await page.focus('[data-sn-id="home-epg"]');
const opened = await page.evaluate(() => performance.now());
await page.keyboard.press('Enter');
await page.waitForSelector('.epg-prog[data-prog-sid]', { timeout: 120000 });
const t = await page.evaluate(() => {
  const list = performance.getEntriesByType('resource').filter((e) => e.name.includes('username=big') && e.name.includes('action=get_live_streams'));
  const arrived = list.length ? Math.max(...list.map((e) => e.responseEnd)) : 0;
  return { arrived, firstCell: window.__bench.firstCell };
});
const listAt = Math.max(t.arrived, opened);
const firstRows = t.firstCell - listAt;

// Scroll down the channel column by keys, ROWS rows, stamping each key.
const samples = await keyWalk(Array.from({ length: ROWS }, () => 'ArrowDown'));
const focusedRow = await page.evaluate(() => Number(document.activeElement?.getAttribute('data-epg-ch')));
const rowsDrawn = await page.evaluate(() => document.querySelectorAll('.epg-row').length);

// Leaving the guide drops what still waits for the limiter.
const beforeClose = total;
await page.keyboard.press('Backspace');
await page.waitForSelector('[data-screen="home"]');
await page.waitForTimeout(1500);

console.log(`guide on the ${ROWS}-row walk of the 100,000-channel account (Chromium, load ${loadavg()[0].toFixed(2)})`);
console.log(`  channel list arrived        ${ms(t.arrived - opened)} after the guide opened${t.arrived < opened ? ' (already cached)' : ''}`);
console.log(`  first rows with programmes  ${ms(firstRows)} after the list arrived (goal < 2000 ms): ${firstRows < 2000 ? 'met' : 'MISSED'}`);
console.log(`  programme requests in flight at most ${maxInFlight} (goal ≤ 4): ${maxInFlight <= 4 ? 'met' : 'MISSED'}`);
console.log(`  programme requests in total ${beforeClose} after scrolling to row ${focusedRow + 1} (${rowsDrawn} rows drawn); ${total - beforeClose} more after closing`);
console.log(`  arrow key → focus           p50 ${ms(pct(samples, 50))}, p95 ${ms(pct(samples, 95))}, max ${ms(samples.at(-1))} over ${samples.length} moves (goal p95 < 16.7 ms): ${pct(samples, 95) < 16.7 ? 'met' : 'MISSED'}`);
console.log(`  reference (8-channel guide) p50 ${ms(pct(reference, 50))}, p95 ${ms(pct(reference, 95))} over ${reference.length} moves; ratio p50 ${(pct(samples, 50) / pct(reference, 50)).toFixed(2)}, p95 ${(pct(samples, 95) / pct(reference, 95)).toFixed(2)}`);

await b.close();
await site.close();
