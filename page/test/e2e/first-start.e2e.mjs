// First start in a plain browser against the demo servers: the device gate, the add-a-playlist
// screen, a playlist added from outside, the home screen in its three styles, Back and the exit
// dialog, and a home that opens on the saved state while the vendor service is down.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEMO_DIST,
  buildDemoPage,
  demoAdmin,
  ensureDemo,
  focusedId,
  openBrowser,
  reachableByArrows,
  screenOf,
  serveDir,
  shot,
  sleep,
  waitScreen,
  DEMO_PANEL_LINE,
} from './support.mjs';

const HOUR = 3600_000;
let site;

before(async () => {
  await ensureDemo();
  await demoAdmin('DELETE', '/demo/faults');
  buildDemoPage();
  site = await serveDir(DEMO_DIST);
});
after(async () => {
  await demoAdmin('DELETE', '/demo/faults').catch(() => {});
  await site?.close();
});

async function identity(page) {
  return page.evaluate(() => ({
    mac: document.querySelector('[data-ident="mac"]').textContent,
    key: document.querySelector('[data-ident="key"]').textContent,
  }));
}

async function setHomeStyle(page, style) {
  await page.evaluate((s) => {
    const prefs = JSON.parse(localStorage.getItem('playback_prefs') || '{}');
    localStorage.setItem('playback_prefs', JSON.stringify({ ...prefs, homeStyle: s, homeStylePick: true }));
  }, style);
  await page.reload();
  await waitScreen(page, 'home');
  await page.waitForFunction(() => document.activeElement?.hasAttribute('data-sn'));
}

const PANEL_ONLY = ['home-movies', 'home-series', 'home-catchup'];

describe('a device with an M3U list', () => {
  let b;
  before(async () => {
    b = await openBrowser();
  });
  after(() => b?.close());

  test('a first start goes from the device gate to the add-a-playlist screen with only the demo list', async () => {
    // A slow first registration keeps the gate on screen long enough to be seen.
    await demoAdmin('POST', '/demo/faults', { slow_ms: 1500, path: '/api/v1/app/register', times: 1 });
    await b.page.goto(site.url);
    await b.page.waitForSelector('[data-screen="gate"][data-phase="loading"]');
    await b.page.evaluate(() => document.fonts.ready);
    await shot(b.page, 'gate-loading');
    await waitScreen(b.page, 'addlist');
    assert.equal(await b.page.textContent('.eyebrow'), 'First step');
    assert.match(await b.page.textContent('.paircode'), /^\S{4} \S{4}$/);
    await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-sn-id') === 'demo_check');
    await sleep(300);
    await shot(b.page, 'addlist');
  });

  test('the focus ring runs its colour cycle once after the focus lands, then rests on a still ring', async () => {
    const ring = await b.page.evaluate(() =>
      document.activeElement.getAnimations().map((a) => {
        const timing = a.effect.getComputedTiming();
        return { name: a.animationName, iterations: timing.iterations, fill: timing.fill };
      }),
    );
    assert.deepEqual(ring, [{ name: 'sn-bloom', iterations: 1, fill: 'both' }]);
    const rest = await b.page.evaluate(() => {
      for (const a of document.activeElement.getAnimations()) a.finish();
      return {
        running: document
          .getAnimations()
          .filter((a) => a.playState === 'running')
          .map((a) => a.animationName ?? a.id),
        shadow: getComputedStyle(document.activeElement).boxShadow,
      };
    });
    // Nothing on the screen animates any more; the ring keeps the cycle's first colour.
    assert.deepEqual(rest.running, []);
    assert.match(rest.shadow, /rgb\(52, 211, 153\)/);
  });

  test('the check button says the list is not there yet', async () => {
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('.toast >> text=not here yet', { timeout: 5000 });
  });

  test('Back on the add-a-playlist screen leads home, whose demo band leads back', async () => {
    await b.page.keyboard.press('Backspace');
    await waitScreen(b.page, 'home');
    await b.page.waitForSelector('[data-sn-id="home-demo"]');
    await sleep(300);
    await shot(b.page, 'home-cards-demo');
    await b.page.keyboard.press('ArrowDown');
    assert.equal(await focusedId(b.page), 'home-demo');
    await b.page.keyboard.press('Enter');
    await waitScreen(b.page, 'addlist');
    await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-sn-id') === 'demo_check');
  });

  test('a playlist added for this MAC and key brings the page home within the fast poll, untouched', async () => {
    const { mac, key } = await identity(b.page);
    await demoAdmin('POST', '/demo/playlists', {
      mac,
      device_key: key,
      type: 'm3u',
      name: 'Family list',
      url: 'http://lists.demo.test/lists/demo-hls.m3u',
    });
    const t0 = Date.now();
    await waitScreen(b.page, 'home', 9000);
    const took = Date.now() - t0;
    assert.ok(took < 7000, `home came after ${took} ms`);
    await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-sn-id') === 'home-live');
    assert.match(await b.page.textContent('.home__footer'), /Family list/);
    await shot(b.page, 'home-cards-m3u');
  });

  test('on an M3U line the arrow keys never reach Movies, Series or Catch up in the cards style, and do reach the TV guide', async () => {
    const { reachable, all } = await reachableByArrows(b.page);
    for (const id of PANEL_ONLY) {
      assert.ok(!reachable.has(id), `${id} took focus`);
      assert.ok(!all.includes(id), `${id} is navigable`);
    }
    // A plain list has the TV guide too (its own XMLTV guides, or a word that it has none).
    for (const id of ['home-live', 'home-epg', 'home-favorites', 'home-playlists', 'home-reload', 'home-addlist', 'home-exit']) {
      assert.ok(reachable.has(id), `${id} is out of reach`);
    }
  });

  test('in the classic style the TV guide row opens the guide on an M3U line, and Back comes home', async () => {
    await setHomeStyle(b.page, 'classic');
    await b.page.focus('[data-sn-id="home-epg"]');
    await b.page.keyboard.press('Enter');
    await waitScreen(b.page, 'epg');
    await b.page.keyboard.press('Backspace');
    await waitScreen(b.page, 'home');
    await b.page.focus('[data-sn-id="home-live"]');
    await shot(b.page, 'home-classic-m3u');
    await setHomeStyle(b.page, 'cards');
  });

  test('Back opens the exit dialog and Back again closes it', async () => {
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('[role="dialog"]');
    await sleep(100);
    assert.equal(await focusedId(b.page), 'exit_no');
    await shot(b.page, 'home-exit-dialog');
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('[role="dialog"]', { state: 'detached' });
    assert.equal(await screenOf(b.page), 'home');
  });
});

describe('a device with an Xtream account', () => {
  let b;
  before(async () => {
    b = await openBrowser();
  });
  after(() => b?.close());

  test('without any list the gate shows the pairing code, then home once an account is added', async () => {
    await b.page.goto(site.url);
    await waitScreen(b.page, 'addlist');
    const { mac, key } = await identity(b.page);
    await demoAdmin('POST', '/demo/devices', { mac, demo: false });
    await b.page.waitForSelector('[data-screen="gate"][data-phase="need_playlist"]', { timeout: 9000 });
    await b.page.waitForSelector('canvas[data-qr-text*="#p/"]');
    await sleep(300);
    await shot(b.page, 'gate-need-playlist');
    await demoAdmin('POST', '/demo/playlists', { mac, device_key: key, ...DEMO_PANEL_LINE });
    await waitScreen(b.page, 'home', 9000);
  });

  for (const style of ['cards', 'classic', 'tint']) {
    test(`the arrow keys reach every home entry in the ${style} style`, async () => {
      await setHomeStyle(b.page, style);
      await sleep(300);
      await shot(b.page, `home-${style}`);
      const { start, all, reachable } = await reachableByArrows(b.page);
      assert.equal(start, 'home-live');
      const entries = ['live', 'movies', 'series', 'catchup', 'playlists', 'favorites', 'epg', 'account', 'settings', 'search', 'reload'];
      if (style !== 'cards') entries.push('contact');
      for (const e of [...entries.map((e) => 'home-' + e), 'home-addlist', 'home-exit']) {
        assert.ok(all.includes(e), `${e} is not navigable`);
        assert.ok(reachable.has(e), `${e} is out of reach from ${start}`);
      }
    });
  }

  test('Movies opens its route and Back comes home with the focus on it', async () => {
    await setHomeStyle(b.page, 'cards');
    await b.page.focus('[data-sn-id="home-movies"]');
    await b.page.keyboard.press('Enter');
    await waitScreen(b.page, 'movies');
    await b.page.keyboard.press('Backspace');
    await waitScreen(b.page, 'home');
    await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-sn-id') === 'home-movies');
  });

  test('with the service down, a saved state 71 hours old still opens home, with the offline toast', async () => {
    await b.page.evaluate((age) => {
      const saved = JSON.parse(localStorage.getItem('ovz_stare_offline'));
      localStorage.setItem('ovz_stare_offline', JSON.stringify({ ...saved, la: Date.now() - age }));
    }, 71 * HOUR);
    await demoAdmin('POST', '/demo/faults', { http500: true });
    try {
      await b.page.reload();
      await waitScreen(b.page, 'home');
      await b.page.waitForSelector('.toast >> text=cannot be reached right now');
      await sleep(300);
      await shot(b.page, 'home-offline');

      // Past 72 hours the saved state no longer stands in: the gate shows the error and Retry.
      await b.page.evaluate((age) => {
        const saved = JSON.parse(localStorage.getItem('ovz_stare_offline'));
        localStorage.setItem('ovz_stare_offline', JSON.stringify({ ...saved, la: Date.now() - age }));
      }, 73 * HOUR);
      await b.page.reload();
      await b.page.waitForSelector('[data-screen="gate"][data-phase="error"]');
      await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-sn-id') === 'gate_retry');
      await shot(b.page, 'gate-error');
    } finally {
      await demoAdmin('DELETE', '/demo/faults');
    }
    await b.page.keyboard.press('Enter');
    await waitScreen(b.page, 'home');
  });
});
