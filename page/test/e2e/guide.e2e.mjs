// The TV guide, programme reminders and catch-up in a plain browser against the demo panel, driven
// by keys: the grid with its now line, arrowing along programmes with the focused cell kept clear
// of the time header and the channel column, Enter playing a channel, the green key setting and
// removing a reminder, a reminder firing with its "play" button, adult categories, and catch-up
// listing archive programmes and playing one from the panel's timeshift path.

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
let cdp;
// Addresses the page asked the panel for, in order.
const requests = [];

before(async () => {
  await ensureDemo();
  await demoAdmin('DELETE', '/demo/faults');
  await demoAdmin('DELETE', 'http://panel.demo.test/demo/faults');
  buildDemoPage();
  site = await serveDir(DEMO_DIST);
  b = await openBrowser();
  cdp = await b.context.newCDPSession(b.page);
  b.context.on('request', (r) => requests.push(r.url()));
});
after(async () => {
  await b?.close();
  await site?.close();
});

const waitFocus = (id, timeout = 5000) =>
  b.page.waitForFunction((i) => document.activeElement?.getAttribute('data-sn-id') === i, id, { timeout });

/** A remote's colour key (the page reads its key code, which keyboards cannot send). */
async function colourKey(code) {
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', windowsVirtualKeyCode: code, nativeVirtualKeyCode: code });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', windowsVirtualKeyCode: code, nativeVirtualKeyCode: code });
}
const GREEN = 404;

/** Where the focused element sits in the grid's view, in pixels from the grid's top left. */
const focusPlace = () =>
  b.page.evaluate(() => {
    const el = document.activeElement;
    const grid = document.querySelector('.epg-grid');
    const r = el.getBoundingClientRect();
    const g = grid.getBoundingClientRect();
    return {
      id: el.getAttribute('data-sn-id'),
      top: r.top - g.top,
      left: r.left - g.left,
      channel: el.classList.contains('epg-ch'),
      scrollLeft: grid.scrollLeft,
    };
  });

const waitToast = (text, timeout = 5000) =>
  b.page.waitForFunction((t) => [...document.querySelectorAll('.toast')].some((el) => el.textContent.includes(t)), text, { timeout });

/** Waits until the page has asked for a stream address matching `re`; answers the match. */
async function streamAsked(re, timeout = 8000) {
  const until = Date.now() + timeout;
  for (;;) {
    const hit = requests.find((u) => re.test(u));
    if (hit) return re.exec(hit);
    if (Date.now() > until) assert.fail(`no request matched ${re}; last: ${requests.slice(-5).join(', ')}`);
    await sleep(50);
  }
}

async function videoAdvances(secs = 1) {
  const start = await b.page.evaluate(() => document.querySelector('[data-video-surface] video')?.currentTime ?? 0);
  await b.page.waitForFunction(
    ([t0, d]) => {
      const v = document.querySelector('[data-video-surface] video');
      return !!v && !v.paused && v.currentTime > t0 + d;
    },
    [start, secs],
    { timeout: 20000 },
  );
}

async function openFromHome(tile, screen) {
  await b.page.focus(`[data-sn-id="home-${tile}"]`);
  await b.page.keyboard.press('Enter');
  await waitScreen(b.page, screen);
}

async function backHome() {
  await b.page.keyboard.press('Backspace');
  await waitScreen(b.page, 'home');
}

describe('the TV guide on an Xtream line', () => {
  test('a device with the demo panel account reaches home', async () => {
    await reachHomeOnDemoPanel(b.page, site.url);
  });

  test('the guide opens with rows, programmes, the time axis and the now line; adult categories are left out', async () => {
    await openFromHome('epg', 'epg');
    await b.page.waitForSelector('.epg-row [data-prog-sid="101"]', { timeout: 10000 });
    await waitFocus('epg-ch-101');
    const rows = await b.page.$$eval('.epg-ch', (els) => els.map((el) => el.getAttribute('data-sn-id')));
    assert.ok(rows.includes('epg-ch-101') && rows.includes('epg-ch-106'), rows.join());
    assert.ok(!rows.includes('epg-ch-107'), 'the locked adult channel has a row');
    const pills = await b.page.$$eval('.epg-pill', (els) => els.map((el) => el.textContent));
    assert.deepEqual(pills, ['All', 'Știri', 'Sport', 'Copii & Muzică']);
    const labels = await b.page.$$eval('.epg-axis__label', (els) => els.map((el) => el.textContent));
    assert.equal(labels.length, 24);
    assert.match(labels[0], /^\d\d:[03]0$/);
    const nowLine = await b.page.$eval('.epg-now', (el) => parseFloat(el.style.left));
    // The window starts at most 30 minutes before now: the line is within 240 px of the column.
    assert.ok(nowLine >= 360 && nowLine <= 600, `now line at ${nowLine}`);
    assert.ok((await b.page.$$('.epg-prog.is-now .epg-prog__progress')).length >= 6, 'programmes on air show their progress');
    await sleep(300);
    await shot(b.page, 'guide');
  });

  test('arrowing right moves along the programmes and the grid scrolls with the cell clear of header and column', async () => {
    await b.page.focus('[data-sn-id="epg-ch-102"]');
    const seen = new Set();
    let scrolled = 0;
    for (let i = 0; i < 18; i++) {
      await b.page.keyboard.press('ArrowRight');
      await sleep(30);
      const p = await focusPlace();
      assert.match(p.id, /^epg-p-102-/, `step ${i} left the row: ${p.id}`);
      assert.ok(p.top >= 44 - 0.5, `step ${i}: ${p.id} under the time header (${p.top})`);
      assert.ok(p.left >= 360 - 0.5, `step ${i}: ${p.id} under the channel column (${p.left})`);
      seen.add(p.id);
      scrolled = Math.max(scrolled, p.scrollLeft);
    }
    assert.ok(seen.size >= 10, `only ${seen.size} programmes reached`);
    assert.ok(scrolled > 2000, `the grid scrolled only ${scrolled} px`);
    await shot(b.page, 'guide-scrolled');
    // Left back to the channel column: the channel cell takes focus and the programmes follow.
    for (let i = 0; i < 30 && (await focusedId(b.page)) !== 'epg-ch-102'; i++) {
      await b.page.keyboard.press('ArrowLeft');
      const p = await focusPlace();
      if (!p.channel) assert.ok(p.left >= 360 - 0.5, `${p.id} under the channel column (${p.left})`);
    }
    assert.equal(await focusedId(b.page), 'epg-ch-102');
  });

  test('Enter on a channel plays it live, and Back returns to the same cell', async () => {
    requests.length = 0;
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-player-layer]');
    await streamAsked(/\/live\/demo\/demo\/102\.(ts|m3u8)$/);
    await videoAdvances(1);
    assert.equal(await b.page.isHidden('[data-screen="epg"]'), true);
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('[data-player-layer]', { state: 'detached' });
    await waitFocus('epg-ch-102');
    assert.equal(await screenOf(b.page), 'epg');
  });

  test('green sets and removes a reminder with the mark following; an ended programme is refused', async () => {
    const soon = '[data-prog-sid="104"][data-prog-titlu="Rezumatul zilei"]';
    await b.page.focus(soon);
    await colourKey(GREEN);
    await waitToast('You will be reminded: Rezumatul zilei');
    assert.equal(await b.page.textContent(`${soon} .epg-prog__title`), '⏰ Rezumatul zilei');
    await colourKey(GREEN);
    await waitToast('Reminder removed');
    assert.equal(await b.page.textContent(`${soon} .epg-prog__title`), 'Rezumatul zilei');
    assert.equal(await b.page.evaluate(() => localStorage.getItem('mementouri')), '[]');

    // The cell's own times decide: a programme whose stop has passed cannot be reminded.
    const past = await b.page.evaluate(() => {
      const el = document.querySelector('[data-prog-sid="103"]');
      el.setAttribute('data-prog-stop', String(Math.floor(Date.now() / 1000) - 60));
      el.focus();
      return el.getAttribute('data-sn-id');
    });
    await waitFocus(past);
    await colourKey(GREEN);
    await waitToast('This programme has already ended');
  });

  test('a reminder for a programme starting within two minutes fires, and its button plays the channel', async () => {
    const soon = '[data-prog-sid="104"][data-prog-titlu="Rezumatul zilei"]';
    await b.page.focus(soon);
    await colourKey(GREEN);
    await waitToast('You will be reminded');
    const start = Number(await b.page.getAttribute(soon, 'data-prog-start'));
    assert.ok(start - Date.now() / 1000 <= 120, 'the demo programme starts within two minutes');
    // The watcher looks every 20 s.
    await waitToast('Starting now: Rezumatul zilei · Demo Sport 2', 25000);
    await b.page.waitForSelector('.toast--action');
    await b.page.waitForFunction(() => document.activeElement?.classList.contains('toast__action'));
    await shot(b.page, 'guide-reminder');
    assert.equal(await b.page.evaluate(() => localStorage.getItem('mementouri')), '[]');
    requests.length = 0;
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-player-layer]');
    await streamAsked(/\/live\/demo\/demo\/104\.(ts|m3u8)$/);
    await videoAdvances(1);
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('[data-player-layer]', { state: 'detached' });
    await waitFocus('epg-ch-104');
  });

  test('with parental control off the adult category shows with its lock mark', async () => {
    await backHome();
    await b.page.evaluate(() => localStorage.setItem('parental', JSON.stringify({ enabled: false })));
    await b.page.reload();
    await waitScreen(b.page, 'home', 15000);
    await openFromHome('epg', 'epg');
    await b.page.waitForSelector('.epg-pill >> text=Adulți', { timeout: 10000 });
    const pills = await b.page.$$eval('.epg-pill', (els) => els.map((el) => [el.textContent, el.getAttribute('aria-label')]));
    assert.deepEqual(pills.at(-1), ['🔒 Adulți 18+', 'Adulți 18+, locked']);
    await b.page.waitForSelector('[data-sn-id="epg-ch-107"]');
    await b.page.evaluate(() => localStorage.setItem('parental', JSON.stringify({ enabled: true })));
    await b.page.reload();
    await waitScreen(b.page, 'home', 15000);
  });
});

describe('catch-up on an Xtream line', () => {
  test('lists the archive channels and, moving down, asks for each focused channel archive', async () => {
    requests.length = 0;
    await openFromHome('catchup', 'catchup');
    await waitFocus('cu-ch-101', 10000);
    const chans = await b.page.$$eval('.cu-ch', (els) => els.map((el) => el.getAttribute('data-sn-id')));
    assert.deepEqual(chans, ['cu-ch-101', 'cu-ch-102', 'cu-ch-103', 'cu-ch-106']);
    assert.match(await b.page.textContent('.cu-head__title'), /\(4\)$/);
    await b.page.waitForSelector('.cu-prog', { timeout: 8000 });
    for (const id of ['cu-ch-102', 'cu-ch-103']) {
      await b.page.keyboard.press('ArrowDown');
      await waitFocus(id);
    }
    const asked = requests
      .map((u) => /action=get_simple_data_table&stream_id=(\d+)/.exec(u)?.[1])
      .filter(Boolean)
      .map(Number);
    for (const sid of [101, 102, 103]) assert.ok(asked.includes(sid), `archive of ${sid} not asked (${asked.join()})`);
    await b.page.waitForSelector('.cu-prog[data-sn-id^="cu-p-103-"]', { timeout: 8000 });
    // Newest first, all started before now.
    const starts = await b.page.$$eval('.cu-prog', (els) => els.map((el) => Number(el.dataset.cuStart)));
    assert.ok(starts.length > 10);
    assert.deepEqual(
      [...starts].sort((x, y) => y - x),
      starts,
    );
    assert.ok(starts[0] < Date.now() / 1000);
    assert.match(await b.page.textContent('.cu-prog__date'), /^[A-Z][a-z]{2}, [A-Z][a-z]{2} \d\d, \d\d:\d\d [AP]M$/);
    await sleep(300);
    await shot(b.page, 'catchup');
  });

  test('a past programme plays from the panel timeshift path, titled channel · programme', async () => {
    await b.page.keyboard.press('ArrowRight');
    await b.page.waitForFunction(() => document.activeElement?.classList.contains('cu-prog'));
    const title = (await b.page.evaluate(() => document.activeElement.querySelector('.cu-prog__title').textContent)).replace(/^▶ /, '');
    requests.length = 0;
    await b.page.keyboard.press('Enter');
    await b.page.waitForSelector('[data-player-layer]');
    const m = await streamAsked(/\/timeshift\/demo\/demo\/(\d+)\/(\d{4}-\d\d-\d\d:\d\d-\d\d)\/103\.(ts|m3u8)$/);
    assert.ok(Number(m[1]) >= 15);
    await videoAdvances(1);
    await b.page.waitForFunction((t) => document.querySelector('[data-player-layer]')?.textContent.includes(t), `Demo Sport 1 · ${title}`, {
      timeout: 5000,
    });
    await sleep(300);
    await shot(b.page, 'catchup-player');
    await b.page.keyboard.press('Backspace');
    await b.page.waitForSelector('[data-player-layer]', { state: 'detached' });
    await b.page.waitForFunction(() => document.activeElement?.classList.contains('cu-prog'), null, { timeout: 5000 });
    assert.equal(await screenOf(b.page), 'catchup');
  });
});
