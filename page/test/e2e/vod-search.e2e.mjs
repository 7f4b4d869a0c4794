// Films, series and search in a plain browser against the demo panel, driven by keys: the film
// catalogue and its pills, Back from a poster, details completed by the credits service, a film
// left at 40 % that comes back in Continue watching and resumes without its details page, an
// episode that returns to its season, and one search that finds and opens channels, films and
// series.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEMO_DIST,
  buildDemoPage,
  demoAdmin,
  ensureDemo,
  focusedId,
  openBrowser,
  screenOf,
  serveDir,
  shot,
  sleep,
  waitScreen,
  reachHomeOnDemoPanel,
} from './support.mjs';

let site;
let b;

before(async () => {
  await ensureDemo();
  await demoAdmin('DELETE', '/demo/faults');
  await demoAdmin('DELETE', 'http://panel.demo.test/demo/faults');
  buildDemoPage();
  site = await serveDir(DEMO_DIST);
  b = await openBrowser();
  // The page's own clock, so the search's debounce passes when the test says, not after a real wait.
  await b.context.clock.install();
});
after(async () => {
  await b?.close();
  await site?.close();
});

/** The search field's debounce (src/core/vod/search.ts). */
const SEARCH_DEBOUNCE_MS = 350;
const waitFocus = (id, timeout = 6000) =>
  b.page.waitForFunction((i) => document.activeElement?.getAttribute('data-sn-id') === i, id, { timeout });

/** Down from the pills into the grid, then across to the poster `id`. */
async function downToPoster(id) {
  await b.page.keyboard.press('ArrowDown');
  await b.page
    .waitForFunction(() => document.activeElement?.getAttribute('data-sn-id')?.startsWith('poster-'), null, { timeout: 4000 })
    .catch(async () => {
      assert.fail(`Down from the pills focused ${await focusedId(b.page)}`);
    });
  await walkTo('ArrowLeft', id);
}

async function pressTo(key, id) {
  await b.page.keyboard.press(key);
  await waitFocus(id);
}

/** Presses an arrow until the focus reaches `id` (at most `max` presses). */
async function walkTo(key, id, max = 12) {
  for (let i = 0; i < max; i++) {
    if ((await focusedId(b.page)) === id) return;
    await b.page.keyboard.press(key);
    await sleep(60);
  }
  assert.equal(await focusedId(b.page), id);
}

const posters = () => b.page.$$eval('.vd-poster', (els) => els.map((el) => el.getAttribute('data-sn-id').slice(7)));
const videoTime = () => b.page.evaluate(() => document.querySelector('[data-video-surface] video')?.currentTime ?? -1);

async function videoPlaysFrom(atLeast) {
  await b.page.waitForFunction(
    (t) => {
      const v = document.querySelector('[data-video-surface] video');
      return !!v && !v.paused && v.currentTime > t;
    },
    atLeast,
    { timeout: 20000 },
  );
}

/** From the home screen, opens a home entry by its id. */
async function openFromHome(id, screen) {
  await b.page.focus(`[data-sn-id="home-${id}"]`);
  await b.page.keyboard.press('Enter');
  await waitScreen(b.page, screen);
}

describe('films and series on an Xtream line', () => {
  test('a device with the demo panel account reaches home', async () => {
    await reachHomeOnDemoPanel(b.page, site.url);
  });

  test('Movies opens on the first category with its posters, the adult category locked', async () => {
    await openFromHome('movies', 'movies');
    await waitFocus('pill-10');
    await b.page.waitForSelector('[data-sn-id="poster-201"]');
    assert.deepEqual(await posters(), ['201', '204']);
    const pills = await b.page.$$eval('.vd-pill', (els) => els.map((el) => el.textContent));
    assert.deepEqual(pills, ['All', '🆕 Recently added', 'Filme demo', 'Documentare', '🔒 Adulți 18+']);
    // Café Noir has a poster; the description shows the focused (else first) card.
    assert.equal(await b.page.textContent('.vd-info__title'), 'Culorile serii');
    await b.page.waitForSelector('.vd-sort >> text=Sort: Default');
    await sleep(300);
    await shot(b.page, 'vod-movies');
  });

  test('Recently added lists the newest first without the locked film and hides the sort button', async () => {
    await walkTo('ArrowLeft', 'pill-__latest__');
    await b.page.keyboard.press('Enter');
    await b.page.waitForFunction(() => document.querySelector('[data-screen="movies"]')?.getAttribute('data-category') === '__latest__');
    await b.page.waitForSelector('[data-sn-id="poster-203"]');
    assert.deepEqual(await posters(), ['204', '203', '202', '201']);
    assert.equal(await b.page.$('.vd-sort'), null);
  });

  test('the sort button cycles the order; A–Z orders the whole catalogue', async () => {
    await pressTo('ArrowLeft', 'pill-all');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('.vd-sort');
    await b.page.waitForSelector('[data-sn-id="poster-203"]');
    await b.page.focus('[data-sn-id="vod-sort"]');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('.vd-sort >> text=Sort: A–Z');
    assert.deepEqual(await posters(), ['204', '203', '201', '202']);
    await b.page.keyboard.press('Enter');
    await b.page.keyboard.press('Enter');
    await b.page.keyboard.press('Enter');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('.vd-sort >> text=Sort: Default');
  });

  test('Back from a poster goes to the category pills first, then home', async () => {
    await b.page.keyboard.press('ArrowDown');
    await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-sn-id')?.startsWith('pill-'));
    await b.page.focus('[data-sn-id="pill-all"]');
    await pressTo('ArrowDown', 'poster-201');
    await pressTo('ArrowRight', 'poster-202');
    assert.equal(await b.page.textContent('.vd-info__title'), 'Tonul de 1 kHz');
    await pressTo('Backspace', 'pill-all');
    await b.page.keyboard.press('Backspace');
    await waitScreen(b.page, 'home');
    await openFromHome('movies', 'movies');
    await waitFocus('pill-10');
  });

  test('a film whose panel details lack backdrop and rating gets them from the credits service', async () => {
    await b.page.focus('[data-sn-id="pill-11"]');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-sn-id="poster-202"]');
    await downToPoster('poster-202');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-details="movie"]');
    await waitFocus('movie-play');
    await b.page.waitForSelector('.vd-layer__backdrop img[src*="api.demo.test/images/backdrop-202.png"]');
    await b.page.waitForSelector('.vd-chip--rating >> text=★ 6.8');
    assert.match(await b.page.textContent('.vd-layer__desc'), /descriere completă/);
    assert.equal(await b.page.textContent('.vd-layer__director'), 'Director: Regizor Demo');
    assert.equal(await b.page.getAttribute('[data-sn-id="movie-play"]', 'aria-label'), 'Play: Tonul de 1 kHz');
    await sleep(300);
    await shot(b.page, 'vod-movie-enriched');
    // Back closes the details and the poster takes focus again.
    await pressTo('Backspace', 'poster-202');
  });

  test('a film neither the panel nor the credits service describes fully shows the list plot only', async () => {
    await b.page.focus('[data-sn-id="pill-10"]');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-sn-id="poster-204"]');
    await b.page.focus('[data-sn-id="poster-204"]');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-details="movie"]');
    await b.page.waitForSelector('.vd-layer__desc >> text=Un detectiv, o cafenea și o noapte lungă.');
    await sleep(500);
    assert.equal(await b.page.$('.vd-layer__backdrop'), null);
    assert.equal(await b.page.$('.vd-chip--rating'), null);
    await pressTo('Backspace', 'poster-204');
  });

  test('a film left at about 40 % shows in Continue watching and reopens at its position without details', async () => {
    await b.page.focus('[data-sn-id="poster-201"]');
    await b.page.keyboard.press('Enter');
    await waitFocus('movie-play');
    await b.page.keyboard.press('Enter');
    await videoPlaysFrom(0.5);
    await b.page.evaluate(() => {
      document.querySelector('[data-video-surface] video').currentTime = 38;
    });
    await videoPlaysFrom(38.5);
    await sleep(700);
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('[data-details="movie"]:not([hidden])');
    await waitFocus('movie-play');
    await pressTo('Backspace', 'poster-201');
    await b.page.waitForSelector('[data-sn-id="pill-__continue__"]');
    await b.page.focus('[data-sn-id="pill-__continue__"]');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-sn-id="poster-c201"]');
    assert.equal(await b.page.$('[data-poster]'), null, 'continue-watching cards carry no data-poster');
    assert.equal(await b.page.$('.vd-sort'), null);
    await sleep(300);
    await shot(b.page, 'vod-continue');
    await pressTo('ArrowDown', 'poster-c201');
    await b.page.keyboard.press('Enter');
    await videoPlaysFrom(37);
    assert.equal(await b.page.$('[data-details]'), null, 'the details page did not open');
    const t = await videoTime();
    assert.ok(t < 50, `resumed at ${t}`);
    await b.page.keyboard.press('Backspace');
    await waitScreen(b.page, 'movies');
    await b.page.waitForFunction(() => document.activeElement?.hasAttribute('data-sn'));
    await b.page.keyboard.press('Backspace');
    if ((await screenOf(b.page)) !== 'home') await b.page.keyboard.press('Backspace');
    await waitScreen(b.page, 'home');
  });

  test('an episode plays and Back returns to the series page on that season and episode', async () => {
    await openFromHome('series', 'series');
    await waitFocus('pill-20');
    await b.page.waitForSelector('[data-sn-id="poster-301"]');
    assert.deepEqual(await posters(), ['301', '302', '303']);
    await downToPoster('poster-301');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-details="series"] [data-sn-id="season-2"]');
    await waitFocus('ep-4001');
    await b.page.focus('[data-sn-id="season-2"]');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-sn-id="ep-4004"]');
    await pressTo('ArrowDown', 'ep-4003');
    await pressTo('ArrowDown', 'ep-4004');
    assert.equal(await b.page.getAttribute('[data-sn-id="ep-4004"]', 'aria-label'), 'Episode 2, Modele de test - S02E02, 00:01:00');
    await sleep(300);
    await shot(b.page, 'vod-series');
    await b.page.keyboard.press('Enter');
    await videoPlaysFrom(0.5);
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('[data-details="series"]:not([hidden])');
    await waitFocus('ep-4004');
    assert.equal(await b.page.getAttribute('[data-sn-id="season-2"]', 'aria-selected'), 'true');
    await pressTo('Backspace', 'poster-301');
  });

  test('a series the panel leaves bare shows the backdrop and rating of the credits service', async () => {
    await b.page.focus('[data-sn-id="poster-303"]');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-details="series"] .vd-layer__backdrop img[src*="backdrop-303.png"]');
    await b.page.waitForSelector('[data-details="series"] .vd-chip--rating >> text=★ 6.8');
    assert.equal(await b.page.$('[data-details="series"] .vd-seasons'), null, 'one season has no season pills');
    await sleep(300);
    await shot(b.page, 'vod-series-enriched');
    await pressTo('Backspace', 'poster-303');
    await b.page.keyboard.press('Backspace');
    if ((await screenOf(b.page)) !== 'home') await b.page.keyboard.press('Backspace');
    await waitScreen(b.page, 'home');
  });
});

describe('search', () => {
  const typeInField = async (text) => {
    await b.page.fill('[data-sn-id="search-field"]', '');
    await b.page.type('[data-sn-id="search-field"]', text);
  };
  const results = () => b.page.$$eval('[data-result]', (els) => els.map((el) => el.getAttribute('data-result')));

  test('one letter shows the prompt, two letters search', async () => {
    await openFromHome('search', 'search');
    await waitFocus('search-field');
    await b.page.keyboard.type('c');
    await b.page.clock.fastForward(SEARCH_DEBOUNCE_MS + 50);
    await b.page.waitForSelector('text=Type at least 2 letters to search');
    await b.page.keyboard.type('a');
    await b.page.waitForSelector('[data-result="v204"]');
  });

  test('cafe finds Café Noir, stefan finds the series and the channel names, each with its badge', async () => {
    await typeInField('cafe');
    await b.page.waitForFunction(() => document.querySelectorAll('[data-result]').length === 1);
    assert.equal(await b.page.getAttribute('[data-result="v204"]', 'aria-label'), 'Café Noir, Movie');
    await typeInField('STEFAN');
    await b.page.waitForSelector('[data-result="s303"]');
    assert.deepEqual(await results(), ['s303']);
    await typeInField('demo');
    await b.page.waitForSelector('[data-result="l101"]');
    const found = await results();
    assert.ok(found.includes('l102') && !found.includes('l107'), `channels found: ${found}`);
    assert.match(await b.page.textContent('.sr-section__title'), /^Channels \(\d\)$/);
    await sleep(300);
    await shot(b.page, 'search-results');
  });

  test('with parental control on, adult titles never show', async () => {
    await typeInField('noapte');
    await b.page.waitForSelector('text=No results');
    assert.deepEqual(await results(), []);
  });

  test('a channel plays and Back returns to the field', async () => {
    await typeInField('știri');
    await b.page.waitForSelector('[data-result="l101"]');
    await b.page.keyboard.press('Enter');
    await waitFocus('res-l101');
    await b.page.keyboard.press('Enter');
    await videoPlaysFrom(0.5);
    await b.page.keyboard.press('Backspace');
    await waitScreen(b.page, 'search');
    await waitFocus('search-field');
  });

  test('a film plays from the search', async () => {
    await typeInField('cafe');
    await b.page.waitForSelector('[data-result="v204"]');
    await pressTo('Enter', 'res-v204');
    await b.page.keyboard.press('Enter');
    await videoPlaysFrom(0.5);
    await b.page.keyboard.press('Backspace');
    await waitFocus('search-field');
  });

  test('a series opens its page over the search; Back from an episode returns to it, Back again to the field', async () => {
    await typeInField('stefan');
    await b.page.waitForSelector('[data-result="s303"]');
    await pressTo('Enter', 'res-s303');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-details="series"]');
    await waitFocus('ep-4008');
    await pressTo('ArrowDown', 'ep-4009');
    await b.page.keyboard.press('Enter');
    await videoPlaysFrom(0.5);
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('[data-details="series"]:not([hidden])');
    await waitFocus('ep-4009');
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('[data-details]', { state: 'detached' });
    await waitFocus('search-field');
    assert.equal(await b.page.inputValue('[data-sn-id="search-field"]'), 'stefan');
  });
});
