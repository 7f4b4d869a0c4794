// Settings, account and the update prompt in a plain browser against the demo servers, driven by
// keys: every section of the settings reached from home, the stream format changing the URLs the
// live browser builds, hidden groups and their PIN, switching between two playlists, the account
// screen, and the update prompt over home with a stand-in updater.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  DEMO_DIST,
  DEMO_PANEL_LINE,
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
} from './support.mjs';

const PIN = '0000';
const SECTIONS = ['general', 'player', 'language', 'parental', 'groups', 'guides', 'storage', 'playlists', 'contact', 'about'];
let site;
let b;
// Live streams the page asked the panel for, as "id.ext", in order.
const streams = [];

before(async () => {
  await ensureDemo();
  await demoAdmin('DELETE', '/demo/faults');
  await demoAdmin('DELETE', 'http://panel.demo.test/demo/faults');
  buildDemoPage();
  site = await serveDir(DEMO_DIST);
  b = await openBrowser();
  b.context.on('request', (r) => {
    const m = /\/live\/demo\/demo\/(\d+)\.(ts|m3u8)$/.exec(r.url());
    if (m) streams.push(`${m[1]}.${m[2]}`);
  });
});
after(async () => {
  await b?.close();
  await site?.close();
});

const waitFocus = (page, id, timeout = 5000) =>
  page.waitForFunction((i) => document.activeElement?.getAttribute('data-sn-id') === i, id, { timeout });

/** Presses `key` until the focus is on `id` (at most `max` presses). */
async function pressUntil(page, key, id, max = 12) {
  for (let i = 0; i < max; i++) {
    if ((await focusedId(page)) === id) return;
    await page.keyboard.press(key);
    await sleep(60);
  }
  assert.equal(await focusedId(page), id, `${key} never reached ${id}`);
}

/** From home, up into the top bar and along it to an entry, then Enter. */
async function openFromHome(page, entry, screen) {
  await waitScreen(page, 'home');
  await page.waitForFunction(() => document.activeElement?.hasAttribute('data-sn'));
  if ((await focusedId(page)) !== `home-${entry}`) {
    await page.keyboard.press('ArrowUp');
    await page.waitForFunction(() => document.activeElement?.closest('[data-sn-panou="bara"]') !== null);
    const ids = await page.$$eval('[data-sn-panou="bara"] [data-sn]', (els) => els.map((el) => el.getAttribute('data-sn-id')));
    const at = ids.indexOf(await focusedId(page));
    await pressUntil(page, ids.indexOf(`home-${entry}`) > at ? 'ArrowRight' : 'ArrowLeft', `home-${entry}`);
  }
  await page.keyboard.press('Enter');
  await waitScreen(page, screen);
  await page.waitForFunction(
    (id) => document.activeElement?.closest(`[data-screen="${id}"]`) && document.activeElement.hasAttribute('data-sn'),
    screen,
  );
}

/** Back until home shows. */
async function backHome(page) {
  for (let i = 0; i < 5 && (await screenOf(page)) !== 'home'; i++) {
    await page.keyboard.press('Backspace');
    await sleep(250);
  }
  await waitScreen(page, 'home');
}

const section = (page) => page.getAttribute('[data-screen="settings"]', 'data-section');

/** From anywhere in the settings, Left into the menu and along it to a section, then Enter. */
async function toSection(page, id) {
  if (!/^st-sec-/.test((await focusedId(page)) ?? '')) {
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(() => /^st-sec-/.test(document.activeElement?.getAttribute('data-sn-id') ?? ''));
  }
  const at = SECTIONS.indexOf((await focusedId(page)).slice(7));
  await pressUntil(page, SECTIONS.indexOf(id) > at ? 'ArrowDown' : 'ArrowUp', `st-sec-${id}`);
  await page.keyboard.press('Enter');
  await page.waitForFunction((s) => document.querySelector('[data-screen="settings"]')?.getAttribute('data-section') === s, id);
  // The section's first row takes the focus 60 ms after the choice; keys pressed before then
  // would still move in the menu. A section without rows leaves the focus in the menu.
  await page
    .waitForFunction(() => document.activeElement?.closest('[data-sn-panou="continut"]'), null, { timeout: 1000 })
    .catch(() => undefined);
}

async function lastStreamIs(want) {
  const until = Date.now() + 10000;
  while (streams.at(-1) !== want) {
    if (Date.now() > until) assert.fail(`the page asked for ${streams.at(-1)}, not ${want} (all: ${streams.join(', ')})`);
    await sleep(50);
  }
}

/** From home: Live TV, the first group, its first channel played; answers when its stream was asked for. */
async function playFirstChannel(page, ext) {
  await openFromHome(page, 'live', 'live');
  await waitFocus(page, 'grp-1', 10000);
  await page.keyboard.press('Enter');
  await waitFocus(page, 'ch-101');
  await page.keyboard.press('Enter');
  await lastStreamIs(`101.${ext}`);
  await backHome(page);
}

describe('settings on a device with a panel account and an M3U list', () => {
  const p = () => b.page;

  test('a device with two playlists of its own reaches home on the first', async () => {
    await p().goto(site.url);
    await waitScreen(p(), 'addlist');
    const mac = await p().textContent('[data-ident="mac"]');
    const key = await p().textContent('[data-ident="key"]');
    await demoAdmin('POST', '/demo/devices', { mac, demo: false });
    await demoAdmin('POST', '/demo/playlists', { mac, device_key: key, ...DEMO_PANEL_LINE });
    await demoAdmin('POST', '/demo/playlists', {
      mac,
      device_key: key,
      type: 'm3u',
      name: 'Lista mea',
      url: 'http://lists.demo.test/lists/demo.m3u',
    });
    await waitScreen(p(), 'home', 15000);
    await p().waitForFunction(() => document.querySelector('.home__playlist')?.textContent === 'Demo panel');
  });

  test('every section of the settings is reached by keys, each focusing its first row', async () => {
    await openFromHome(p(), 'settings', 'settings');
    // The settings tile opens the player section.
    assert.equal(await section(p()), 'player');
    await waitFocus(p(), 'st-sec-player');
    const firstRow = {
      general: 'st-playlist',
      player: 'st-aspect',
      language: 'st-lang-en',
      parental: 'st-parental',
      groups: 'st-grp-1',
      storage: 'st-clear-movies',
      contact: 'st-contact',
    };
    for (const id of SECTIONS) {
      await toSection(p(), id);
      if (firstRow[id]) await waitFocus(p(), firstRow[id]);
      else if (id === 'playlists')
        await p().waitForFunction(() => /^st-line-/.test(document.activeElement?.getAttribute('data-sn-id') ?? ''));
      await sleep(150);
      await shot(p(), `settings-${id}`);
    }
    // The general section names the line and the device.
    await toSection(p(), 'general');
    assert.equal(await p().textContent('[data-field="playlist"] .st-row__value'), 'Demo panel');
    assert.equal(
      await p().textContent('[data-field="mac"] .st-row__value'),
      (await p().evaluate(() => localStorage.getItem('ovz_mac'))).toUpperCase(),
    );
    // The playlists section lists both lines, the one in use marked.
    await toSection(p(), 'playlists');
    const lines = await p().$$eval('[data-sn-id^="st-line-"]', (els) => els.map((el) => el.getAttribute('aria-label')));
    assert.deepEqual(lines, ['Demo panel · XC: Active', 'Lista mea · M3U']);
    await p().keyboard.press('Backspace');
    await waitScreen(p(), 'home');
  });

  test('a new stream format makes the live browser build its URLs with the new extension', async () => {
    await playFirstChannel(p(), 'm3u8');
    await openFromHome(p(), 'settings', 'settings');
    await p().keyboard.press('Enter');
    await waitFocus(p(), 'st-aspect');
    await pressUntil(p(), 'ArrowDown', 'st-format');
    await p().keyboard.press('Enter');
    await p().waitForSelector('.toast >> text=Stream format: MPEG-TS (.ts)');
    assert.equal(await p().getAttribute('[data-sn-id="st-format"]', 'aria-label'), 'Stream format: MPEG-TS (.ts)');
    await shot(p(), 'settings-player-format');
    await p().keyboard.press('Backspace');
    await playFirstChannel(p(), 'ts');
  });

  test('hiding the adult group needs no PIN; showing it again does', async () => {
    await openFromHome(p(), 'settings', 'settings');
    await toSection(p(), 'groups');
    await waitFocus(p(), 'st-grp-1');
    await pressUntil(p(), 'ArrowDown', 'st-grp-4');
    await p().keyboard.press('Enter');
    await p().waitForFunction(
      () => document.querySelector('[data-sn-id="st-grp-4"]')?.getAttribute('aria-label') === '🔒 Adulți 18+: Hidden',
    );
    assert.equal(await p().$('.pin-layer'), null, 'hiding asked for the PIN');
    assert.equal(await p().getAttribute('[data-sn-id="st-groups-all"]', 'aria-label'), 'Show all groups: 🔒 1');
    await shot(p(), 'settings-groups-hidden');

    await p().keyboard.press('Enter');
    await p().waitForSelector('.pin-layer');
    assert.equal(await p().textContent('.pin__title'), 'Enter PIN to show hidden groups');
    await waitFocus(p(), 'pin-1');
    for (const d of PIN) await p().keyboard.press(d);
    await p().waitForSelector('.pin-layer', { state: 'detached' });
    await p().waitForFunction(
      () => document.querySelector('[data-sn-id="st-grp-4"]')?.getAttribute('aria-label') === 'Adulți 18+: Visible',
    );
    await p().waitForSelector('.toast >> text=Visible');
    // Focus comes back to the rows.
    await p().waitForFunction(() => document.activeElement?.closest('[data-sn-panou="continut"]') !== null);
    assert.equal(await p().$('[data-sn-id="st-groups-all"]'), null);
  });

  test('a hidden group is gone from the live browser', async () => {
    await pressUntil(p(), 'ArrowUp', 'st-grp-2');
    await p().keyboard.press('Enter');
    await p().waitForFunction(() => document.querySelector('[data-sn-id="st-grp-2"]')?.getAttribute('aria-label')?.endsWith('Hidden'));
    await p().keyboard.press('Backspace');
    await openFromHome(p(), 'live', 'live');
    await waitFocus(p(), 'grp-1', 10000);
    const groups = await p().$$eval('.lv-group', (els) => els.map((el) => el.getAttribute('data-group')));
    assert.deepEqual(groups, ['__fav__', '__all__', '1', '3', '4']);
    await backHome(p());
  });

  test('the account screen shows the panel’s state of the line', async () => {
    await openFromHome(p(), 'account', 'account');
    await p().waitForSelector('[data-field="expires"]', { timeout: 10000 });
    assert.equal(await p().textContent('[data-field="line-status"] .st-row__value'), 'Active');
    assert.match(await p().textContent('[data-field="expires"] .st-row__value'), / · \d+ days left$/);
    assert.match(await p().textContent('[data-field="connections"] .st-row__value'), /^\d+ \/ 2$/);
    await waitFocus(p(), 'acc-back');
    await sleep(150);
    await shot(p(), 'account');
    await p().keyboard.press('Backspace');
    await waitScreen(p(), 'home');
  });

  test('choosing the other playlist returns home on that line, and every screen follows it', async () => {
    await openFromHome(p(), 'playlists', 'settings');
    assert.equal(await section(p()), 'playlists');
    await p().keyboard.press('Enter');
    await p().waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Demo panel · XC: Active');
    await p().keyboard.press('ArrowDown');
    await p().waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Lista mea · M3U');
    await p().keyboard.press('Enter');
    await waitScreen(p(), 'home');
    await p().waitForFunction(() => document.querySelector('.home__playlist')?.textContent === 'Lista mea');

    await openFromHome(p(), 'account', 'account');
    assert.equal(await p().textContent('[data-field="status"] .st-row__value'), 'plain M3U list — no account data');
    await p().keyboard.press('Backspace');
    await openFromHome(p(), 'settings', 'settings');
    await toSection(p(), 'groups');
    await p().waitForSelector('text=Channel groups can be managed only for Xtream playlists.');
    await toSection(p(), 'playlists');
    const lines = await p().$$eval('[data-sn-id^="st-line-"]', (els) => els.map((el) => el.getAttribute('aria-label')));
    assert.deepEqual(lines, ['Demo panel · XC', 'Lista mea · M3U: Active']);
    // The choice is stored: a reload comes back on the same line.
    await p().reload();
    await waitScreen(p(), 'home', 15000);
    await p().waitForFunction(() => document.querySelector('.home__playlist')?.textContent === 'Lista mea');
  });
});

describe('the update prompt over home', () => {
  let u;
  before(async () => {
    u = await openBrowser();
    // A stand-in for the desktop host's updater: one release offered, a download that reports
    // progress and then fails.
    await u.context.addInitScript(() => {
      window.__updateChecks = 0;
      window.appNative = {
        checkUpdate: () => {
          window.__updateChecks += 1;
          return Promise.resolve({ version: '1.0.99', notes: 'Faster zapping.\nSmaller download.' });
        },
        installUpdate: (onProgress) =>
          new Promise((_resolve, reject) => {
            setTimeout(() => onProgress(35), 100);
            setTimeout(() => onProgress(70), 400);
            setTimeout(() => reject('Download request failed with status: 404'), 1500);
          }),
        dohInfo: () =>
          Promise.resolve({
            provider: window.__doh ?? 1,
            providers: [
              { id: 1, label: 'Cloudflare' },
              { id: 2, label: 'Google' },
            ],
          }),
        dohSet: (id) => Promise.resolve((window.__doh = id)),
      };
    });
  });
  after(async () => {
    await u?.close();
  });

  test('appears on home, and "Later" hides it until home shows again', async () => {
    const page = u.page;
    await page.goto(site.url);
    await waitScreen(page, 'addlist');
    await page.keyboard.press('Backspace');
    await waitScreen(page, 'home');
    await page.waitForSelector('[data-update-prompt]');
    assert.equal(await page.textContent('#update-title'), 'Update available v1.0.99');
    await waitFocus(page, 'update-now');
    await sleep(150);
    await shot(page, 'update-prompt');
    await page.keyboard.press('ArrowLeft');
    await waitFocus(page, 'update-later');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-update-prompt]', { state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.getAttribute('data-sn-id')?.startsWith('home-'));
    // Nothing brings it back while home stays.
    await sleep(500);
    assert.equal(await page.$('[data-update-prompt]'), null);

    await openFromHome(page, 'settings', 'settings');
    await page.keyboard.press('Backspace');
    await waitScreen(page, 'home');
    await page.waitForSelector('[data-update-prompt]');
    assert.equal(await page.evaluate(() => window.__updateChecks), 2);
  });

  test('"Update now" shows the download’s progress; a failure brings the buttons back', async () => {
    const page = u.page;
    await waitFocus(page, 'update-now');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.update__text >> text=Downloading update… 70%');
    assert.equal(await page.$('[data-sn-id="update-now"]'), null);
    await shot(page, 'update-progress');
    await page.waitForSelector('.toast >> text=The update could not be installed', { timeout: 5000 });
    await waitFocus(page, 'update-now');
  });

  test('the manual check in the settings opens the same prompt', async () => {
    const page = u.page;
    await page.keyboard.press('ArrowLeft');
    await waitFocus(page, 'update-later');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-update-prompt]', { state: 'detached' });
    await openFromHome(page, 'settings', 'settings');
    await toSection(page, 'general');
    await pressUntil(page, 'ArrowDown', 'st-update-check');
    await sleep(100);
    await shot(page, 'settings-general-update-row');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-update-prompt]');
    await waitFocus(page, 'update-now');
  });

  test('the secure DNS row cycles the host’s providers', async () => {
    const page = u.page;
    await page.keyboard.press('ArrowLeft');
    await waitFocus(page, 'update-later');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-update-prompt]', { state: 'detached' });
    // Focus returns to the row that opened the prompt.
    await waitFocus(page, 'st-update-check');
    await pressUntil(page, 'ArrowUp', 'st-doh');
    assert.equal(await page.getAttribute('[data-sn-id="st-doh"]', 'aria-label'), 'DNS over HTTPS: Cloudflare');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.toast >> text=DNS over HTTPS: Google');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-sn-id="st-doh"]')?.getAttribute('aria-label') === 'DNS over HTTPS: Off');
    assert.equal(await page.evaluate(() => window.__doh), 0);
  });

  test('with only the demo list, the playlists section shows how to add one', async () => {
    const page = u.page;
    await toSection(page, 'playlists');
    const mac = await page.evaluate(() => localStorage.getItem('ovz_mac').toUpperCase());
    assert.equal(await page.textContent('.st-demo [data-ident="mac"]'), mac);
    await page.waitForSelector('.st-demo canvas[data-qr-text*="#p/"]');
    assert.equal(await page.textContent('.st-demo .site'), 'demo.test');
    await sleep(200);
    await shot(page, 'settings-playlists-demo');
  });
});
