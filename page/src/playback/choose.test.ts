import { describe, expect, test } from 'vitest';
import { choosePlaybackEngine, resolvePlayback, type EngineCapabilities } from './choose';
import { isAppleWebKit, isHlsLike, isTsLike, liveTsAsHls, streamKind } from './urls';

const LIVE_TS = 'http://panel.example:8080/live/user/pass/101.ts';
const LIVE_M3U8 = 'http://panel.example:8080/live/user/pass/101.m3u8';
const LIVE_BARE = 'http://panel.example:8080/live/user/pass/101';
const HLS = 'https://cdn.example/stream/index.M3U8?token=abc';
const MOVIE = 'http://panel.example:8080/movie/user/pass/7.mkv';
const TKN = 'https://cdn.example/tkn/abc/chunk';

describe('URL shapes', () => {
  test.each([
    [LIVE_TS, false, true],
    [LIVE_TS + '?x=1', false, true],
    [LIVE_M3U8, true, false],
    [LIVE_BARE, true, true],
    [HLS, true, false],
    [TKN, true, false],
    [MOVIE, false, false],
    ['http://a.example/LIVE/u/p/1', true, false],
    ['http://a.example/video.ts.php', false, false],
    ['http://a.example/list.m3u8x', false, false],
    ['http://a.example/clip.TS', false, true],
  ])('%s: HLS-like %s, TS-like %s', (url, hls, ts) => {
    expect(isHlsLike(url)).toBe(hls);
    expect(isTsLike(url)).toBe(ts);
  });

  test.each([
    [LIVE_TS, 'ts'],
    [HLS, 'm3u8'],
    [MOVIE, 'alt'],
    [LIVE_BARE, 'alt'],
  ])('the log names %s as %s', (url, kind) => {
    expect(streamKind(url)).toBe(kind);
  });
});

const browser: EngineCapabilities = { platform: 'browser', mpv: false, mseLive: true, hlsSuportat: true, hlsNativ: false };
const host: EngineCapabilities = { ...browser, mpv: true };
const safari: EngineCapabilities = { ...browser, hlsNativ: true };
const noMse: EngineCapabilities = { ...browser, mseLive: false, hlsSuportat: false };

const SAFARI_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15';
const CHROME_MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36';
const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15';

describe('engine choice', () => {
  test.each<[string, string, EngineCapabilities, string]>([
    ['Tizen plays everything through the element', LIVE_TS, { ...host, platform: 'tizen' }, 'nativ'],
    ['webOS plays everything through the element', HLS, { ...browser, platform: 'webos' }, 'nativ'],
    ['the desktop host plays live .ts through mpv', LIVE_TS, host, 'mpv'],
    ['the desktop host plays HLS through mpv', HLS, host, 'mpv'],
    ['the desktop host plays films through mpv', MOVIE, host, 'mpv'],
    ['a browser plays live .ts through mpegts.js', LIVE_TS, browser, 'mpegts'],
    ['a browser plays a bare live path through mpegts.js', LIVE_BARE, browser, 'mpegts'],
    ['a browser plays .m3u8 through hls.js', HLS, browser, 'hls'],
    ['a browser plays a /tkn/ path through hls.js', TKN, browser, 'hls'],
    ['a browser with native HLS uses the element for .m3u8', HLS, safari, 'nativ'],
    ['a browser without MSE uses the element', LIVE_TS, noMse, 'nativ'],
    ['a browser plays films through the element', MOVIE, browser, 'nativ'],
    ['another TV platform is treated as a browser', LIVE_TS, { ...browser, platform: 'vidaa' }, 'mpegts'],
  ])('%s', (_name, url, caps, engine) => {
    expect(choosePlaybackEngine(url, caps, LINUX_UA)).toBe(engine);
  });

  test('Safari gets the HLS form of a live .ts stream and plays it itself, query kept', () => {
    const r = resolvePlayback(LIVE_TS + '?k=1', safari, SAFARI_UA);
    expect(r).toEqual({ engine: 'nativ', url: LIVE_M3U8 + '?k=1', hlsNativ: true });
  });

  test.each([
    ['Chrome on a Mac', CHROME_MAC_UA, safari],
    ['Safari-like agent on Linux', LINUX_UA, safari],
    ['Safari without native HLS', SAFARI_UA, browser],
  ])('no rewrite for %s', (_n, ua, caps) => {
    expect(resolvePlayback(LIVE_TS, caps, ua)).toEqual({ engine: 'mpegts', url: LIVE_TS, hlsNativ: caps.hlsNativ });
  });

  test('a non-live .ts on Safari keeps the MPEG-TS player', () => {
    const url = 'http://a.example/clips/intro.ts';
    expect(resolvePlayback(url, safari, SAFARI_UA)).toEqual({ engine: 'mpegts', url, hlsNativ: true });
  });

  test.each([
    [SAFARI_UA, true],
    [
      'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1',
      true,
    ],
    ['Mozilla/5.0 (iPad; CPU OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) CriOS/126.0 Mobile/15E148 Safari/604.1', true],
    [CHROME_MAC_UA, false],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36 Edg/126.0', false],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14.5; rv:127.0) Gecko/20100101 Firefox/127.0', false],
    [LINUX_UA, false],
  ])('Apple WebKit: %s -> %s', (ua, yes) => {
    expect(isAppleWebKit(ua)).toBe(yes);
  });

  test.each([
    [LIVE_TS, LIVE_M3U8],
    [
      LIVE_TS.toUpperCase().replace('HTTP://PANEL.EXAMPLE:8080', 'http://panel.example:8080'),
      'http://panel.example:8080/LIVE/USER/PASS/101.m3u8',
    ],
    ['http://a.example/movie/u/p/1.ts', undefined],
    ['http://a.example/live/u/p/1.tsx', undefined],
  ])('live .ts %s becomes %s', (from, to) => {
    expect(liveTsAsHls(from)).toBe(to);
  });
});
