// Live TV in a plain browser against the demo panel, driven by keys: home to the live browser, a
// group chosen, a channel played by mpegts.js from the panel's real stream, zapping with the
// channel keys and by typed number, the channel strip switching group, the options menu, Back to
// the browser on the last channel, and the adult group asking for the PIN once.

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

const PIN = '0000';
let site;
let b;
// Stream ids the page asked the panel for, in order.
const streams = [];
// The panel's channels outside the adult group, in panel order: what "all channels" lists.
let unlockedIds = [];

before(async () => {
  await ensureDemo();
  await demoAdmin('DELETE', '/demo/faults');
  await demoAdmin('DELETE', 'http://panel.demo.test/demo/faults');
  const all = await (await fetch('http://panel.demo.test/player_api.php?username=demo&password=demo&action=get_live_streams')).json();
  unlockedIds = all.filter((c) => c.category_id !== '4').map((c) => String(c.stream_id));
  buildDemoPage();
  site = await serveDir(DEMO_DIST);
  b = await openBrowser();
  // The page's own clock, so the strip's guard times pass when the test says, not after real waits.
  await b.context.clock.install();
  b.context.on('request', (r) => {
    const m = /\/live\/demo\/demo\/(\d+)\.(ts|m3u8)$/.exec(r.url());
    if (m) streams.push(Number(m[1]));
  });
});
after(async () => {
  await b?.close();
  await site?.close();
});

/** The strip's choice guard (src/screens/player/strip.ts). */
const STRIP_CHOICE_GUARD_MS = 600;
const waitFocus = (id, timeout = 5000) =>
  b.page.waitForFunction((i) => document.activeElement?.getAttribute('data-sn-id') === i, id, { timeout });

/** Presses a key and waits until the focus is on `id`. */
async function pressTo(key, id) {
  await b.page.keyboard.press(key);
  await waitFocus(id);
}

const GROUP_ORDER = ['__fav__', '__all__', '1', '2', '3', '4'];

/** From a channel row, Left into the groups and Up/Down to the group `id`. */
async function toGroup(id) {
  await b.page.keyboard.press('ArrowLeft');
  await b.page.waitForFunction(() => /^grp-/.test(document.activeElement?.getAttribute('data-sn-id') ?? ''));
  for (;;) {
    const at = GROUP_ORDER.indexOf((await focusedId(b.page)).slice(4));
    const want = GROUP_ORDER.indexOf(id);
    if (at === want) return;
    await pressTo(at < want ? 'ArrowDown' : 'ArrowUp', 'grp-' + GROUP_ORDER[at < want ? at + 1 : at - 1]);
  }
}

const bandTitle = () => b.page.textContent('.live-band__title');

/** Waits until the surface's video has played on by `secs` from now. */
async function videoAdvances(secs = 1) {
  const start = await b.page.evaluate(() => document.querySelector('[data-video-surface] video')?.currentTime ?? 0);
  await b.page.waitForFunction(
    ([t0, d]) => {
      const v = document.querySelector('[data-video-surface] video');
      return !!v && !v.paused && v.currentTime > t0 + d;
    },
    [start, secs],
    { timeout: 15000 },
  );
}

/** Waits until the last live stream the page asked for is `id`. */
async function streamIs(id) {
  const until = Date.now() + 8000;
  while (streams.at(-1) !== id) {
    if (Date.now() > until) assert.fail(`the page plays ${streams.at(-1)}, not ${id} (asked for ${streams.join(', ')})`);
    await sleep(50);
  }
}

describe('live TV on an Xtream line', () => {
  test('a device with the demo panel account reaches home', async () => {
    await reachHomeOnDemoPanel(b.page, site.url);
  });

  test('Live TV opens on the first group, with the adult group locked and left out of all channels', async () => {
    await b.page.keyboard.press('Enter');
    await waitScreen(b.page, 'live');
    await b.page.waitForSelector('[data-sn-id="ch-101"]');
    await waitFocus('grp-1');
    const groups = await b.page.$$eval('.lv-group', (els) =>
      els.map((el) => [
        el.getAttribute('data-group'),
        el.querySelector('.lv-group__label').textContent,
        el.querySelector('.lv-group__count').textContent,
      ]),
    );
    assert.deepEqual(
      groups.map((g) => g[0]),
      ['__fav__', '__all__', '1', '2', '3', '4'],
    );
    assert.equal(groups[1][2], String(unlockedIds.length), 'all channels counts the channels outside the locked group');
    assert.equal(groups[5][1], '🔒 Adulți 18+');
    assert.deepEqual(await b.page.$$eval('.lv-ch', (els) => els.map((el) => el.dataset.ch)), ['101', '102']);
    // The pane's programme arrives for the settled channel.
    await b.page.waitForSelector('.lv-col--pane >> text=/\\d\\d:\\d\\d – \\d\\d:\\d\\d/', { timeout: 8000 });
    await shot(b.page, 'live-browser');
  });

  test('choosing all channels lists those outside the adult group, and Enter plays one with the video advancing', async () => {
    await pressTo('ArrowUp', 'grp-__all__');
    await b.page.keyboard.press('Enter');
    await waitFocus('ch-101');
    assert.deepEqual(await b.page.$$eval('.lv-ch', (els) => els.map((el) => el.dataset.ch)), unlockedIds);
    await pressTo('ArrowDown', 'ch-102');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('.live-band');
    assert.equal(await screenOf(b.page), 'live');
    assert.equal(await b.page.isHidden('[data-screen="live"]'), true, 'the browser stays visible under the player');
    await streamIs(102);
    await videoAdvances(1.5);
    assert.equal(await bandTitle(), 'Demo News 24');
    assert.equal(await b.page.textContent('.live-band__num'), '2');
    await sleep(300);
    await shot(b.page, 'live-player');
  });

  test('the channel keys step to the next and previous channel', async () => {
    await b.page.keyboard.press('PageDown');
    await b.page.waitForSelector('.live-band__title >> text=Demo Sport 1');
    await streamIs(103);
    await videoAdvances(1);
    await b.page.keyboard.press('PageUp');
    await b.page.waitForSelector('.live-band__title >> text=Demo News 24');
    await streamIs(102);
    await videoAdvances(1);
  });

  test('a typed number zaps to that channel 1.8 s after the last digit; a number past the end says so', async () => {
    await b.page.keyboard.press('5');
    await b.page.waitForSelector('.pl-digits');
    assert.equal(await b.page.textContent('.pl-digits__num'), '5');
    assert.equal(await b.page.textContent('.pl-digits__title'), 'Demo Kids');
    const t0 = Date.now();
    await b.page.waitForSelector('.pl-digits', { state: 'detached', timeout: 5000 });
    const took = Date.now() - t0;
    assert.ok(took > 1500, `the number was taken after ${took} ms`);
    await b.page.waitForSelector('.live-band__title >> text=Demo Kids');
    assert.equal(await b.page.textContent('.live-band__num'), '5');
    await streamIs(105);
    await videoAdvances(1);

    const past = String(unlockedIds.length + 1);
    for (const d of past) await b.page.keyboard.press(d);
    await b.page.waitForSelector('.pl-digits__title');
    await shot(b.page, 'live-player-digits');
    await b.page.waitForSelector(`.toast >> text=Channel ${past} does not exist`, { timeout: 5000 });
    assert.equal(await bandTitle(), 'Demo Kids');
  });

  test('the channel strip switches to another group and plays a channel there', async () => {
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('.strip--channels');
    await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-strip-card') === '4');
    assert.equal(await b.page.textContent('.strip__title'), `${unlockedIds.length} channels`);
    await sleep(300);
    await shot(b.page, 'live-strip-channels');
    // Back turns to the groups, with the playing group's pill focused.
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('.strip--groups');
    await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-strip-group') === '__all__');
    const pills = await b.page.$$eval('[data-strip-group]', (els) => els.map((el) => el.dataset.stripGroup));
    assert.deepEqual(pills, ['__fav__', '__all__', '1', '2', '3'], 'the locked group is not offered');
    await b.page.keyboard.press('ArrowRight');
    await b.page.keyboard.press('ArrowRight');
    await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-strip-group') === '2');
    await shot(b.page, 'live-strip-groups');
    // A choice counts only 600 ms after the previous one and 500 ms after the strip opened.
    await b.page.clock.fastForward(STRIP_CHOICE_GUARD_MS + 50);
    await b.page.keyboard.press('Enter');
    await b.page.waitForFunction(() => document.querySelector('.strip--channels .strip__name')?.textContent === 'Demo Sport 1');
    await b.page.keyboard.press('ArrowRight');
    await b.page.waitForFunction(() => document.activeElement?.getAttribute('data-strip-card') === '1');
    await b.page.clock.fastForward(STRIP_CHOICE_GUARD_MS + 50);
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('.strip', { state: 'detached' });
    await b.page.waitForSelector('.live-band__title >> text=Demo Sport 2');
    assert.equal(await b.page.textContent('.live-band__num'), '2');
    await streamIs(104);
    await videoAdvances(1);
  });

  test('the options menu opens with the previous channel and the sleep timer, and Back closes it', async () => {
    await b.page.keyboard.press('o');
    await b.page.waitForSelector('.pl-menu');
    await b.page.waitForFunction(() => document.activeElement?.closest('.pl-menu') !== null);
    const rows = await b.page.$$eval('.pl-menu [data-opt]', (els) => els.map((el) => el.dataset.opt));
    assert.deepEqual(rows, ['prev', 'sleep', 'audioonly', 'aspect', 'info']);
    assert.equal(await b.page.textContent('[data-opt="prev"] .pl-row__value'), 'Demo Kids');
    await pressTo('ArrowDown', 'opt-sleep');
    await b.page.keyboard.press('Enter');
    await b.page.waitForFunction(() => /15/.test(document.querySelector('[data-opt="sleep"] .pl-row__value')?.textContent ?? ''));
    await shot(b.page, 'live-options');
    // Twice more round to off again: 15 → 30 → … is a cycle, so leave the timer off.
    for (let i = 0; i < 5; i++) await b.page.keyboard.press('Enter');
    await b.page.waitForFunction(() => !/\d/.test(document.querySelector('[data-opt="sleep"] .pl-row__value')?.textContent ?? '1'));
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('.pl-menu', { state: 'detached' });
    assert.ok(await b.page.isVisible('.pl-layer'), 'Back in the menu left the player');
  });

  test('Back leaves the player for the browser on the group and channel that played last', async () => {
    await b.page.keyboard.press('Backspace');
    await waitFocus('ch-104');
    assert.equal(await b.page.isVisible('[data-screen="live"]'), true);
    assert.equal(await b.page.getAttribute('[data-sn-id="grp-2"]', 'aria-selected'), 'true');
    assert.equal(await b.page.$('.pl-layer'), null);
    // Playback stopped with the player.
    await b.page.waitForFunction(() => {
      const c = document.querySelector('[data-video-surface]');
      const v = c?.querySelector('video');
      return c?.style.display === 'none' && (!v || v.paused || v.readyState === 0);
    });
    // The programme the player fetched for the channel shows in its row and in the pane.
    await b.page.waitForSelector('[data-sn-id="ch-104"] .lv-ch__now', { timeout: 3000 });
    await b.page.waitForSelector('.lv-pane__programme', { timeout: 3000 });
    await sleep(300);
    await shot(b.page, 'live-back-to-browser');
  });

  test('the adult group asks for the PIN once, then opens directly and keeps its lock mark', async () => {
    await toGroup('4');
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('.pin-layer');
    await waitFocus('pin-1');
    await sleep(200);
    await shot(b.page, 'live-pin');
    for (const d of PIN) await b.page.keyboard.press(d);
    await b.page.waitForSelector('.pin-layer', { state: 'detached' });
    await waitFocus('ch-107');
    assert.deepEqual(await b.page.$$eval('.lv-ch', (els) => els.map((el) => el.dataset.ch)), ['107']);
    assert.equal(await b.page.textContent('[data-sn-id="grp-4"] .lv-group__label'), '🔒 Adulți 18+');
    await shot(b.page, 'live-adult-unlocked');

    await toGroup('3');
    await b.page.keyboard.press('Enter');
    await waitFocus('ch-105');
    await toGroup('4');
    await b.page.keyboard.press('Enter');
    await waitFocus('ch-107');
    assert.equal(await b.page.$('.pin-layer'), null, 'the PIN was asked again');
    assert.equal(await focusedId(b.page), 'ch-107');
  });
});
