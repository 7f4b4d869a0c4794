// A plain list with an XMLTV guide in its header, in a plain browser against the demo lists host:
// now and next on the live browser's rows and pane, programmes in the guide grid, and the settings
// row of the guide with its counts; a broken guide added in settings shows its error while the
// channels still list their programmes.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { DEMO_DIST, buildDemoPage, demoAdmin, ensureDemo, openBrowser, serveDir, shot, sleep, waitScreen } from './support.mjs';

const LIST = 'http://lists.demo.test/lists/guided.m3u';
const GUIDE = 'http://lists.demo.test/guides/demo.xml.gz';
const BROKEN = 'http://lists.demo.test/guides/broken.xml';
// The demo guide's programme titles: a word and the channel's number.
const TITLE = /^(Jurnal|Vremea|Magazin|Documentar|Film|Sport la zi|Desene|Concert) \d$/;

let site;
let b;

before(async () => {
  await ensureDemo();
  await demoAdmin('DELETE', '/demo/faults');
  buildDemoPage();
  site = await serveDir(DEMO_DIST);
  b = await openBrowser();
});
after(async () => {
  await b?.close();
  await site?.close();
});

async function openFromHome(tile, screen) {
  await b.page.focus(`[data-sn-id="home-${tile}"]`);
  await b.page.keyboard.press('Enter');
  await waitScreen(b.page, screen);
}

async function backHome() {
  for (let i = 0; i < 4; i++) {
    if (await b.page.$('[data-screen="home"]')) return;
    await b.page.keyboard.press('Backspace');
    await sleep(250);
  }
  await waitScreen(b.page, 'home');
}

describe('a plain list with a guide in its header', () => {
  test('a device with the guided list reaches home', async () => {
    await b.page.goto(site.url);
    await waitScreen(b.page, 'addlist');
    const mac = await b.page.textContent('[data-ident="mac"]');
    const key = await b.page.textContent('[data-ident="key"]');
    await demoAdmin('POST', '/demo/devices', { mac, demo: false });
    await demoAdmin('POST', '/demo/playlists', { mac, device_key: key, type: 'm3u', name: 'Lista cu ghid', url: LIST });
    await waitScreen(b.page, 'home', 15000);
  });

  test('the live browser shows the programme on air on the rows and now and next in the pane', async () => {
    await openFromHome('live', 'live');
    // Every channel of the first group has a programme on air.
    await b.page.waitForFunction(
      () =>
        document.querySelectorAll('.lv-ch__now').length > 0 &&
        document.querySelectorAll('.lv-ch__now').length === document.querySelectorAll('[data-ch]').length,
      null,
      { timeout: 20000 },
    );
    const titles = await b.page.$$eval('.lv-ch__now', (els) => els.map((el) => el.textContent));
    for (const t of titles) assert.match(t, TITLE);
    await b.page.waitForSelector('.lv-pane__programme');
    assert.match(await b.page.textContent('.lv-pane__programme'), TITLE);
    assert.ok((await b.page.$$('.lv-pane__next li')).length >= 1, 'the pane lists what comes next');
    await sleep(300);
    await shot(b.page, 'm3u-guide-live');
    await backHome();
  });

  test('the guide grid shows the programmes instead of the Xtream-only message', async () => {
    await openFromHome('epg', 'epg');
    // Every channel outside the adult group, those matched only by name (104, 105) included.
    await b.page.waitForFunction(() => document.querySelectorAll('.epg-prog.is-now').length >= 7, null, { timeout: 20000 });
    assert.equal(await b.page.$('text=requires an Xtream playlist'), null);
    const titles = await b.page.$$eval('.epg-prog.is-now .epg-prog__title', (els) => els.map((el) => el.textContent));
    for (const t of titles) assert.match(t, TITLE);
    await sleep(300);
    await shot(b.page, 'm3u-guide-grid');
    await backHome();
  });

  test('settings shows the guide with its counts; a broken guide added there shows its error', async () => {
    await openFromHome('settings', 'settings');
    await b.page.click('[data-sn-id="st-sec-guides"]');
    // The section's first row takes the focus a moment after the choice.
    await b.page.waitForFunction(() => document.activeElement?.closest('[data-sn-panou="continut"]'));
    const row = `[data-guide-url="${GUIDE}"]`;
    await b.page.waitForSelector(`${row}[data-guide-state="ready"]`, { timeout: 20000 });
    assert.match(
      await b.page.textContent(`${row} .st-row__value`),
      /^From the playlist · \d+ programmes · 8 channels matched · updated \d\d:\d\d$/,
    );

    await b.page.focus('[data-sn-id="st-guide-url"]');
    await b.page.keyboard.type(BROKEN);
    await b.page.keyboard.press('Enter');
    const broken = `[data-guide-url="${BROKEN}"]`;
    await b.page.waitForSelector(`${broken}:not([data-guide-state="loading"])`, { timeout: 20000 });
    assert.match(await b.page.textContent(`${broken} .st-row__value`), /^Added by you · .*the guide ends in the middle of an element/);
    assert.match(await b.page.textContent('.guide-status__error'), /broken\.xml/);
    // The first guide still gives its programmes.
    assert.match(await b.page.textContent(`${row} .st-row__value`), /8 channels matched/);
    await shot(b.page, 'm3u-guide-settings');
  });

  test('the live browser still lists programmes with the broken guide added', async () => {
    // Backspace in the address field edits it: the settings' own Back button leaves.
    await b.page.click('[data-sn-id="st-back"]');
    await waitScreen(b.page, 'home');
    await openFromHome('live', 'live');
    await b.page.waitForFunction(() => document.querySelectorAll('.lv-ch__now').length > 0, null, { timeout: 20000 });
    await b.page.waitForSelector('.guide-status__error');
  });
});
