// The Samsung player (webapis.avplay) in Chromium, with the platform objects a Tizen TV injects
// emulated: a Tizen user agent, a `tizen` global and an avplay object that records every call and
// behaves like the real one for the calls the player makes. The page is a small fixture that imports
// the playback modules; it is built into a temporary folder.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { PAGE_DIR, openBrowser, serveDir, shot } from './support.mjs';

const TIZEN_UA = 'Mozilla/5.0 (SMART-TV; LINUX; Tizen 6.0) AppleWebKit/537.36 (KHTML, like Gecko) 76.0.3809.146/6.0 TV Safari/537.36';
const VOD = 'http://vod.example/movie/u/p/77.mkv';

// Runs in the page before its scripts: the TV's globals and a recording avplay.
function emulateTizen() {
  const calls = [];
  const av = {
    url: '',
    state: 'NONE',
    timeMs: 0,
    listener: {},
    open(url) {
      calls.push(['open', url]);
      if (url.includes('fail-open')) throw new Error('PLAYER_ERROR_INVALID_URI');
      this.url = url;
      this.state = 'IDLE';
    },
    close() {
      calls.push(['close']);
      this.state = 'NONE';
    },
    stop() {
      calls.push(['stop']);
      this.state = 'IDLE';
    },
    setListener(l) {
      calls.push(['setListener', Object.keys(l).sort().join(',')]);
      this.listener = l;
    },
    setStreamingProperty(name, value) {
      calls.push(['setStreamingProperty', name, value]);
    },
    setDisplayRect(x, y, w, h) {
      calls.push(['setDisplayRect', x, y, w, h]);
    },
    setDisplayMethod(mode) {
      calls.push(['setDisplayMethod', mode]);
    },
    setSilentSubtitle(silent) {
      calls.push(['setSilentSubtitle', silent]);
    },
    // Preparing finishes 30 ms later, or when the test says so while `holdPrepare` is set (so that
    // what happens before it can be read however slowly the browser answers).
    holdPrepare: false,
    finishPrepare: null,
    prepareAsync(ok, fail) {
      calls.push(['prepareAsync']);
      const finish = () => {
        if (this.url.includes('fail-prepare')) fail(new Error('PLAYER_ERROR_CONNECTION_FAILED'));
        else {
          this.state = 'READY';
          ok();
        }
      };
      if (this.holdPrepare) this.finishPrepare = finish;
      else setTimeout(finish, 30);
    },
    play() {
      calls.push(['play']);
      this.state = 'PLAYING';
    },
    pause() {
      calls.push(['pause']);
      this.state = 'PAUSED';
    },
    suspend() {
      calls.push(['suspend']);
    },
    restore() {
      calls.push(['restore']);
      // Firmware that restarts the stream after a restore.
      this.timeMs = 0;
    },
    seekTo(ms, ok) {
      calls.push(['seekTo', ms]);
      this.timeMs = ms;
      if (ok) setTimeout(ok, 0);
    },
    getState() {
      return this.state;
    },
    getCurrentTime() {
      return this.timeMs;
    },
    getDuration() {
      return this.url.includes('/live/') ? 0 : 5_400_000;
    },
    getCurrentStreamInfo() {
      const sd = this.url.includes('sd');
      return [
        {
          index: 0,
          type: 'VIDEO',
          extra_info: JSON.stringify({ fourCC: 'H264', Width: sd ? '720' : '1920', Height: sd ? '576' : '1080', Bit_rate: '4500000' }),
        },
        { index: 1, type: 'AUDIO', extra_info: JSON.stringify({ language: 'eng', fourCC: 'AC3', channels: '6' }) },
        { index: 4, type: 'TEXT', extra_info: JSON.stringify({ track_lang: 'fre', fourCC: 'TTML' }) },
      ];
    },
    getTotalTrackInfo() {
      return [
        { index: 0, type: 'VIDEO', extra_info: '{"fourCC":"H264","Width":"1920","Height":"1080"}' },
        { index: 1, type: 'AUDIO', extra_info: '{"language":"eng","fourCC":"AC3","channels":"6"}' },
        { index: 2, type: 'AUDIO', extra_info: '{"language":"ro","fourCC":"mp4a","channels":"2"}' },
        { index: 3, type: 'AUDIO', extra_info: '{"language":"","fourCC":"opus","channels":"3"}' },
        { index: 4, type: 'TEXT', extra_info: '{"track_lang":"fre","fourCC":"TTML"}' },
      ];
    },
    setSelectTrack(type, index) {
      calls.push(['setSelectTrack', type, index]);
    },
  };
  const log = [];
  window.tizen = { systeminfo: {} };
  window.webapis = { avplay: av };
  window.appNative = { log: (m) => log.push(String(m)) };
  window.__av = { av, calls, log };
}

let site;
let outDir;
let b;

async function freshPage({ withAvplay = true } = {}) {
  const page = await b.context.newPage();
  const cdp = await b.context.newCDPSession(page);
  await cdp.send('Emulation.setUserAgentOverride', { userAgent: TIZEN_UA });
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.addInitScript(emulateTizen);
  if (!withAvplay) await page.addInitScript(() => delete window.webapis);
  await page.goto(site.url);
  await page.waitForSelector('body[data-ready="1"]');
  return page;
}

const calls = (page, name) => page.evaluate((n) => window.__av.calls.filter((c) => !n || c[0] === n), name);
const events = (page) => page.evaluate(() => [...window.fixture.events]);
const call = (page, method, ...args) => page.evaluate(([m, a]) => window.fixture.call(m, ...a), [method, args]);
const background = (page, selector) => page.evaluate((s) => getComputedStyle(document.querySelector(s)).backgroundColor, selector);

before(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'ovz-avplay-fixture-'));
  execFileSync('npx', ['vite', 'build', '--config', 'test/e2e/fixtures/avplay/vite.config.ts', '--outDir', outDir], {
    cwd: PAGE_DIR,
    stdio: 'inherit',
  });
  site = await serveDir(outDir);
  b = await openBrowser();
});

after(async () => {
  await b?.close();
  await site?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

describe('the Samsung player on an emulated Tizen TV', () => {
  test('the page sees a Tizen TV and plays through the TV player, never mpv or the page players', async () => {
    const page = await freshPage();
    assert.equal(await page.evaluate(() => navigator.userAgent), TIZEN_UA);
    assert.equal(await page.evaluate(() => window.fixture.platform()), 'tizen');
    assert.equal(await page.evaluate(() => window.fixture.engineFor('http://p.example/live/u/p/1.ts')), 'nativ');
    await page.close();
  });

  test('a film opens adaptively from the lowest bitrate, over the slot scaled to 1920x1080, and starts', async () => {
    const page = await freshPage();
    await page.evaluate(() => (window.__av.av.holdPrepare = true));
    assert.equal(await page.evaluate((u) => window.fixture.create(u), VOD), true);
    assert.equal(await page.evaluate(() => window.fixture.kind()), 'avplay');
    const early = await calls(page);
    assert.deepEqual(early[0], ['open', VOD]);
    assert.deepEqual(
      early.find((c) => c[0] === 'setStreamingProperty'),
      ['setStreamingProperty', 'ADAPTIVE_INFO', 'BITRATES=|STARTBITRATE=LOWEST'],
    );
    // The slot is 640x360 at (320, 180) of a 1280x720 page: 1.5 times that in the TV's frame.
    assert.deepEqual(
      early.find((c) => c[0] === 'setDisplayRect'),
      ['setDisplayRect', 480, 270, 960, 540],
    );
    assert.deepEqual(
      early.find((c) => c[0] === 'setSilentSubtitle'),
      ['setSilentSubtitle', false],
    );
    assert.ok(early.some((c) => c[0] === 'prepareAsync'));
    assert.ok(!early.some((c) => c[0] === 'play'), 'nothing plays before the player is prepared');
    assert.equal(await background(page, 'body'), 'rgb(32, 32, 32)');

    await page.evaluate(() => window.__av.av.finishPrepare());
    await page.waitForFunction(() => window.fixture.events.includes('ready'));
    const later = await calls(page);
    assert.deepEqual(
      later.find((c) => c[0] === 'setDisplayMethod'),
      ['setDisplayMethod', 'PLAYER_DISPLAY_MODE_LETTER_BOX'],
    );
    assert.ok(later.findIndex((c) => c[0] === 'setDisplayMethod') < later.findIndex((c) => c[0] === 'play'));
    // The video plane lies under the page: everything from the slot up to the document is see-through.
    for (const sel of ['#slot', '#frame', 'body', 'html']) assert.equal(await background(page, sel), 'rgba(0, 0, 0, 0)', sel);
    await shot(page, 'avplay-transparent');

    assert.deepEqual(await call(page, 'stats'), { resolution: '1920x1080', bitrate: '4.5 Mbps', net: '' });
    assert.deepEqual(await call(page, 'position'), { position: 0, duration: 5400 });

    // Stats put the picture back over the slot wherever it went.
    await page.evaluate(() =>
      Object.assign(document.getElementById('slot').style, { left: '0px', top: '0px', width: '1280px', height: '720px' }),
    );
    await call(page, 'stats');
    assert.deepEqual((await calls(page, 'setDisplayRect')).at(-1), ['setDisplayRect', 0, 0, 1920, 1080]);

    await call(page, 'seek', 600, true);
    await call(page, 'seek', -30, false);
    assert.deepEqual(
      (await calls(page, 'seekTo')).map((c) => c[1]),
      [600_000, 570_000],
    );
    assert.deepEqual(await call(page, 'position'), { position: 570, duration: 5400 });

    await call(page, 'togglePause');
    assert.equal(await call(page, 'paused'), true);
    assert.equal((await calls(page)).at(-1)[0], 'pause');
    await call(page, 'setPaused', false);
    assert.equal((await calls(page)).at(-1)[0], 'play');

    await page.evaluate(() => window.__av.av.listener.onstreamcompleted());
    assert.deepEqual(await events(page), ['ready', 'end']);

    await call(page, 'destroy');
    assert.deepEqual(
      (await calls(page)).slice(-2).map((c) => c[0]),
      ['stop', 'close'],
    );
    assert.equal(await background(page, '#slot'), 'rgb(0, 0, 0)');
    assert.equal(await background(page, '#frame'), 'rgb(48, 48, 48)');
    assert.equal(await background(page, 'body'), 'rgb(32, 32, 32)');
    assert.equal(await background(page, 'html'), 'rgb(16, 16, 16)');
    await page.close();
  });

  test('the track list names languages, codecs and channel layouts; subtitles turn off and on', async () => {
    const page = await freshPage();
    await page.evaluate((u) => window.fixture.create(u), VOD);
    await page.waitForFunction(() => window.fixture.events.includes('ready'));
    assert.deepEqual(await call(page, 'listTracks'), [
      { index: 1, type: 'AUDIO', language: 'eng', label: 'eng · AC-3 · 5.1', activa: true },
      { index: 2, type: 'AUDIO', language: 'ron', label: 'ron · AAC · stereo', activa: false },
      { index: 3, type: 'AUDIO', language: 'und', label: 'Pista 3 · OPUS · 3 ch', activa: false },
      { index: 4, type: 'TEXT', language: 'fra', label: 'fra', activa: true },
    ]);
    await call(page, 'selectTrack', 'AUDIO', 2);
    await call(page, 'selectTrack', 'TEXT', -1);
    assert.deepEqual((await calls(page, 'setSelectTrack')).at(-1), ['setSelectTrack', 'AUDIO', 2]);
    assert.deepEqual((await calls(page, 'setSilentSubtitle')).at(-1), ['setSilentSubtitle', true]);
    assert.equal((await call(page, 'listTracks')).find((t) => t.type === 'TEXT').activa, false);
    await call(page, 'selectTrack', 'TEXT', 4);
    assert.deepEqual((await calls(page, 'setSelectTrack')).at(-1), ['setSelectTrack', 'TEXT', 4]);
    assert.deepEqual((await calls(page, 'setSilentSubtitle')).at(-1), ['setSilentSubtitle', false]);
    await call(page, 'destroy');
    await page.close();
  });

  test('hiding the app frees the decoder and showing it again returns to the same moment', async () => {
    const page = await freshPage();
    await page.evaluate((u) => window.fixture.create(u), VOD);
    await page.waitForFunction(() => window.fixture.events.includes('ready'));
    await call(page, 'seek', 1200, true);
    const setHidden = (h) =>
      page.evaluate((hidden) => {
        Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
        Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
        document.dispatchEvent(new Event('visibilitychange'));
      }, h);
    await setHidden(true);
    assert.equal((await calls(page)).at(-1)[0], 'suspend');
    await setHidden(false);
    const tail = (await calls(page)).slice(-3);
    assert.deepEqual(tail, [['restore'], ['play'], ['seekTo', 1_200_000]]);
    await call(page, 'destroy');
    // A destroyed player is no longer suspended.
    const before = (await calls(page)).length;
    await setHidden(true);
    assert.equal((await calls(page)).length, before);
    await page.close();
  });

  test('SD anamorphic films fill the screen even with "fit"; "zoom" fills too', async () => {
    for (const [url, aspect] of [
      ['http://vod.example/movie/u/p/sd.mkv', 'fit'],
      [VOD, 'zoom'],
      [VOD, 'fill'],
    ]) {
      const page = await freshPage();
      await page.evaluate(([u, a]) => window.fixture.create(u, a), [url, aspect]);
      await page.waitForFunction(() => window.fixture.events.includes('ready'));
      assert.deepEqual(
        await calls(page, 'setDisplayMethod'),
        [['setDisplayMethod', 'PLAYER_DISPLAY_MODE_FULL_SCREEN']],
        `${url} ${aspect}`,
      );
      await page.close();
    }
  });

  test('a live stream has no duration and cannot be sought', async () => {
    const page = await freshPage();
    await page.evaluate(() => window.fixture.create('http://vod.example/live/u/p/9.ts'));
    await page.waitForFunction(() => window.fixture.events.includes('ready'));
    assert.deepEqual(await call(page, 'position'), { position: 0, duration: 0 });
    await call(page, 'seek', 60, false);
    assert.deepEqual(await calls(page, 'seekTo'), []);
    await page.close();
  });

  test('a player that cannot open gives nothing and says so in the log; no avplay gives nothing either', async () => {
    const page = await freshPage();
    assert.equal(await page.evaluate(() => window.fixture.create('http://vod.example/fail-open.mkv')), false);
    assert.deepEqual(await page.evaluate(() => window.__av.log), ['[avplay] open failed, cad pe motorul pe <video>']);
    await page.close();
    const bare = await freshPage({ withAvplay: false });
    assert.equal(await bare.evaluate(() => window.fixture.create('http://vod.example/movie/u/p/1.mkv')), false);
    await bare.close();
  });

  test('prepare and playback failures report "playback error"', async () => {
    const page = await freshPage();
    await page.evaluate(() => window.fixture.create('http://vod.example/fail-prepare.mkv'));
    await page.waitForFunction(() => window.fixture.events.length > 0);
    assert.deepEqual(await events(page), ['error:playback error']);
    assert.deepEqual(await page.evaluate(() => window.__av.log), ['[avplay] prepare failed']);
    assert.ok(!(await calls(page)).some((c) => c[0] === 'play'));
    await call(page, 'destroy');

    await page.evaluate((u) => window.fixture.create(u), VOD);
    await page.waitForFunction(() => window.fixture.events.includes('ready'));
    await page.evaluate(() => window.__av.av.listener.onerror('PLAYER_ERROR_CONNECTION_FAILED'));
    assert.deepEqual(await events(page), ['ready', 'error:playback error']);
    await call(page, 'destroy');
    await page.close();
  });
});
