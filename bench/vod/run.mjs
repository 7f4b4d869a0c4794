// Films and search on the large demo account (100,000 channels, 50,000 films, 10,000 series) in
// Debian's Chromium: Movies chosen → first posters drawn, PageDown → focus moved in the poster
// grid, and a search keystroke → results drawn after the 350 ms pause.

import { DEMO_DIST, buildDemoPage, demoAdmin, ensureDemo, openBrowser, serveDir, sleep, waitScreen } from '../../page/test/e2e/support.mjs';

const PAGEDOWNS = Number(process.env.PAGEDOWNS ?? 120);
const QUERIES = ['no', 'ca', 'dr', 'se', 'lu', 'ma', 'or', 'ul', 'vi', 'in', 'fo', 'um', 'ta', 'za', 'po', 'ti', 'ja', 'ce', 'si', 'de'];

const pct = (list, p) => {
  const s = [...list].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))];
};
const fmt = (n) => n.toFixed(1);

await ensureDemo();
if (!process.env.NO_BUILD) buildDemoPage();
const site = await serveDir(DEMO_DIST);
const b = await openBrowser();
const page = b.page;
try {
  await page.goto(site.url);
  await waitScreen(page, 'addlist', 30000);
  const mac = await page.textContent('[data-ident="mac"]');
  const key = await page.textContent('[data-ident="key"]');
  await demoAdmin('POST', '/demo/devices', { mac, demo: false });
  await demoAdmin('POST', '/demo/playlists', { mac, device_key: key, type: 'xc', name: 'Big', server: 'http://panel.demo.test', username: 'big', password: 'big' });
  await waitScreen(page, 'home', 30000);

  // Page-side probes: the time of the last key, of the first poster, of the last results change.
  await page.evaluate(() => {
    const w = window;
    w.__bench = { key: 0, poster: 0, results: 0, focus: 0 };
    addEventListener('keydown', () => (w.__bench.key = performance.now()), true);
    addEventListener('focusin', () => (w.__bench.focus = performance.now()), true);
    new MutationObserver(() => {
      if (!w.__bench.poster && document.querySelector('.vd-poster')) w.__bench.poster = performance.now();
      if (document.querySelector('.sr-results')) w.__bench.results = performance.now();
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  const dataArrived = (re) =>
    page.evaluate((src) => {
      const rx = new RegExp(src);
      const e = performance.getEntriesByType('resource').filter((r) => rx.test(decodeURIComponent(r.name))).pop();
      return e ? e.responseEnd : 0;
    }, re.source);

  // 1. Movies chosen → first posters (the first category), then "All" (50,000 films).
  await page.focus('[data-sn-id="home-movies"]');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.vd-poster', { timeout: 60000 });
  const first = await page.evaluate(() => ({ ...window.__bench }));
  const firstData = await dataArrived(/action=get_vod_streams&category_id=/);
  await page.evaluate(() => (window.__bench.poster = 0));
  await page.focus('[data-sn-id="pill-all"]');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('[data-screen="movies"]')?.getAttribute('data-category') === 'all');
  await page.waitForFunction(() => window.__bench.poster > 0, null, { timeout: 60000 });
  const all = await page.evaluate(() => ({ ...window.__bench }));
  const allData = await dataArrived(/action=get_vod_streams$/);
  console.log(`Movies chosen -> first posters (one category): ${fmt(first.poster - first.key)} ms (data arrived -> posters ${fmt(first.poster - firstData)} ms)`);
  console.log(`"All" chosen -> first posters (50,000 films): ${fmt(all.poster - all.key)} ms (data arrived -> posters ${fmt(all.poster - allData)} ms)`);

  // 2. PageDown → focus moved, in "All".
  await page.focus('.vd-poster[data-i="0"]');
  await sleep(300);
  const pd = [];
  for (let i = 0; i < PAGEDOWNS; i++) {
    const before = await page.evaluate(() => document.activeElement?.getAttribute('data-i'));
    await page.keyboard.press('PageDown');
    await page.waitForFunction((b0) => document.activeElement?.getAttribute('data-i') !== b0, before, { timeout: 5000 });
    // Focus moved and the frame after it drawn.
    const d = await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(window.__bench.focus - window.__bench.key))));
    pd.push(d);
  }
  const at = await page.evaluate(() => document.activeElement?.getAttribute('data-i'));
  console.log(`PageDown -> focus moved (${PAGEDOWNS} presses, reached poster ${at}): p50 ${fmt(pct(pd, 50))} ms, p95 ${fmt(pct(pd, 95))} ms, max ${fmt(Math.max(...pd))} ms`);

  // 3. Search: keystroke → results drawn, minus the 350 ms pause.
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await waitScreen(page, 'home');
  await page.focus('[data-sn-id="home-search"]');
  await page.keyboard.press('Enter');
  await waitScreen(page, 'search');
  await page.waitForFunction(() => !document.querySelector('.sr-results [role="progressbar"]'), null, { timeout: 120000 });
  const sr = [];
  let prev = '';
  for (const q of QUERIES) {
    if (q === prev) continue;
    prev = q;
    await page.fill('[data-sn-id="search-field"]', q.slice(0, -1));
    await sleep(500);
    await page.evaluate(() => (window.__bench.results = 0));
    await page.keyboard.type(q.slice(-1));
    await page.waitForFunction(() => window.__bench.results > window.__bench.key, null, { timeout: 10000 }).catch(async (e) => {
      console.log('no results change for', q, await page.evaluate(() => [document.activeElement?.outerHTML.slice(0, 120), document.querySelector('.sr-results')?.textContent.slice(0, 200)]));
      throw e;
    });
    await sleep(50);
    const r = await page.evaluate(() => window.__bench.results - window.__bench.key - 350);
    sr.push(r);
  }
  console.log(`search keystroke -> results drawn after the 350 ms pause (${sr.length} queries): p50 ${fmt(pct(sr, 50))} ms, p95 ${fmt(pct(sr, 95))} ms, max ${fmt(Math.max(...sr))} ms`);
} finally {
  await b.close();
  await site.close();
}
