import { afterEach, describe, expect, it, vi } from 'vitest';
import { isSafeRemoteUrl, setAllowedHost } from '../../src/core/net';
import { setPrefs } from '../../src/core/store';
import {
  PanelError,
  catchupExtension,
  deepField,
  episodeUrl,
  liveExtension,
  liveUrl,
  maskCredentials,
  movieUrl,
  panelErrorKey,
  parseXtreamUrl,
  panelHostName,
  playerApiUrl,
  repairPanelJson,
  resolvePanelAsset,
  timeshiftUrl,
  type XtreamSession,
} from '../../src/core/xtream';

const pw: XtreamSession = { baseUrl: 'http://panel.example.com:8080/', username: 'ana/x', password: 'p@ss word' };
const tk: XtreamSession = { baseUrl: 'https://panel.example.com/', username: 'ana', password: '', token: 'T0K/EN' };

afterEach(() => {
  setAllowedHost('');
  setPrefs({ streamFormat: 'auto' });
  vi.restoreAllMocks();
});

function userAgent(ua: string) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
}

describe('reading a line URL', () => {
  it('keeps scheme, host and port of a classic line URL and drops its path and other parameters', () => {
    expect(parseXtreamUrl('  http://Panel.Example.com:8080/get.php?username=ana&password=secret&type=m3u_plus&output=ts ')).toEqual({
      baseUrl: 'http://panel.example.com:8080/',
      username: 'ana',
      password: 'secret',
    });
  });

  it('reads a token account with an empty password', () => {
    expect(parseXtreamUrl('https://panel.example.com/x?username=ana&token=abc')).toEqual({
      baseUrl: 'https://panel.example.com/',
      username: 'ana',
      password: '',
      token: 'abc',
    });
  });

  it.each([
    [''],
    ['not a url'],
    ['ftp://panel.example.com/?username=a&password=b'],
    ['http://panel.example.com/get.php?password=b'],
    ['http://panel.example.com/get.php?username=a'],
  ])('gives nothing for %j', (url) => {
    expect(parseXtreamUrl(url)).toBeUndefined();
  });

  it('reads a private panel without opening the guard to it; the chosen line does that', () => {
    const session = parseXtreamUrl('http://192.168.1.5:8000/get.php?username=a&password=b');
    expect(isSafeRemoteUrl('http://192.168.1.5:8000/player_api.php')).toBe(false);
    setAllowedHost(panelHostName(session!));
    expect(isSafeRemoteUrl('http://192.168.1.5:8000/player_api.php')).toBe(true);
  });
});

describe('stream URLs', () => {
  it('encodes user name and password but inserts the token as it is', () => {
    expect(liveUrl(pw, 17, 'ts')).toBe('http://panel.example.com:8080/live/ana%2Fx/p%40ss%20word/17.ts');
    expect(liveUrl(tk, 17, 'ts')).toBe('https://panel.example.com/tkn/T0K/EN/17.ts');
    expect(movieUrl(pw, 5, 'mkv')).toBe('http://panel.example.com:8080/movie/ana%2Fx/p%40ss%20word/5.mkv');
    expect(movieUrl(tk, 5, ' ')).toBe('https://panel.example.com/tkn/T0K/EN/movie/5.mp4');
    expect(episodeUrl(pw, 9, undefined)).toBe('http://panel.example.com:8080/series/ana%2Fx/p%40ss%20word/9.mp4');
    expect(episodeUrl(tk, 9, 'avi')).toBe('https://panel.example.com/tkn/T0K/EN/series/9.avi');
  });

  it.each([
    ['2024-05-01 20:00:00', 44.6, 'http://panel.example.com:8080/timeshift/ana%2Fx/p%40ss%20word/45/2024-05-01:20-00/3.m3u8'],
    ['2024-05-01  07:05', 20 / 60, 'http://panel.example.com:8080/timeshift/ana%2Fx/p%40ss%20word/1/2024-05-01:07-05/3.m3u8'],
    ['2024-05-01', 30, ''],
    ['', 30, ''],
  ])('catch-up of a programme starting %j lasting %d minutes', (start, minutes, expected) => {
    expect(timeshiftUrl(pw, 3, start, minutes)).toBe(expected);
  });

  it('has no catch-up URL for token accounts', () => {
    expect(timeshiftUrl(tk, 3, '2024-05-01 20:00:00', 30)).toBe('');
  });

  it.each([
    ['auto', 'Mozilla/5.0 (X11; Linux x86_64)', 'm3u8', 'm3u8'],
    ['auto', 'Mozilla/5.0 (SMART-TV; Tizen 6.0)', 'ts', 'ts'],
    ['auto', 'Mozilla/5.0 (Web0S; Linux/SmartTV)', 'ts', 'm3u8'],
    ['ts', 'Mozilla/5.0 (X11; Linux x86_64)', 'ts', 'ts'],
    ['ts', 'Mozilla/5.0 (Web0S; Linux/SmartTV)', 'ts', 'm3u8'],
    ['m3u8', 'Mozilla/5.0 (SMART-TV; Tizen 6.0)', 'm3u8', 'm3u8'],
  ] as const)('format %s on %s: live %s, catch-up %s', (format, ua, live, catchup) => {
    setPrefs({ streamFormat: format });
    userAgent(ua);
    expect(liveExtension()).toBe(live);
    expect(catchupExtension()).toBe(catchup);
    expect(liveUrl(pw, 1).endsWith('/1.' + live)).toBe(true);
  });

  it.each([
    ['', undefined],
    ['   ', undefined],
    [null, undefined],
    ['HTTPS://cdn.example.com/a.png', 'HTTPS://cdn.example.com/a.png'],
    ['//images/a.png', 'http://panel.example.com:8080/images/a.png'],
    ['images/a.png', 'http://panel.example.com:8080/images/a.png'],
  ])('resolves the asset path %j', (path, expected) => {
    expect(resolvePanelAsset(pw, path)).toBe(expected);
  });

  it('builds API URLs for both kinds of account', () => {
    expect(playerApiUrl(pw)).toBe('http://panel.example.com:8080/player_api.php?username=ana%2Fx&password=p%40ss%20word');
    expect(playerApiUrl(tk, 'get_short_epg', '&stream_id=4&limit=10')).toBe(
      'https://panel.example.com/player_api.php?username=ana&token=T0K%2FEN&action=get_short_epg&stream_id=4&limit=10',
    );
  });
});

describe('masking credentials for log lines', () => {
  it.each([
    [
      'http://p.example/player_api.php?username=ana&password=s3cret&action=x',
      'http://p.example/player_api.php?username=ana&password=***&action=x',
    ],
    ['http://p.example/a?TOKEN=abc#f', 'http://p.example/a?TOKEN=***#f'],
    ['http://p.example/a?x=1&pass=abc&pwd=def', 'http://p.example/a?x=1&pass=***&pwd=***'],
    ['http://p.example/live/ana/s3cret/17.ts', 'http://p.example/live/ana/***/17.ts'],
    ['http://p.example/Movie/ana/s3cret/5.mkv', 'http://p.example/Movie/ana/***/5.mkv'],
    ['http://p.example/timeshift/ana/s3cret/45/2024-05-01:20-00/3.ts', 'http://p.example/timeshift/ana/***/45/2024-05-01:20-00/3.ts'],
    ['http://p.example/tkn/abc123/series/9.mp4', 'http://p.example/tkn/***/series/9.mp4'],
    [
      'eroare la http://p.example/series/u/p/1.mp4 si http://q.example/live/v/w/2.ts',
      'eroare la http://p.example/series/u/***/1.mp4 si http://q.example/live/v/***/2.ts',
    ],
    ['http://p.example/lives/ana/s3cret', 'http://p.example/lives/ana/s3cret'],
    ['http://ana:s3cret@p.example:8080/get.php', 'http://ana:***@p.example:8080/get.php'],
    ['https://ana:p@ss:w@p.example/x', 'https://ana:***@p.example/x'],
    ['rtmp://ana:s3cret@p.example/live', 'rtmp://ana:***@p.example/live'],
    ['http://ana@p.example/x', 'http://ana@p.example/x'],
    ['http://p.example/x?next=a:b@c', 'http://p.example/x?next=a:b@c'],
    ['http://p.example/tkn/abc123/17.ts', 'http://p.example/tkn/***/17.ts'],
    ['http://p.example/tkn/abc123/movie/5.mkv', 'http://p.example/tkn/***/movie/5.mkv'],
    ['doua: http://u:p@a.example/ si ftp://v:q@b.example/', 'doua: http://u:***@a.example/ si ftp://v:***@b.example/'],
  ])('%s', (input, expected) => {
    expect(maskCredentials(input)).toBe(expected);
  });

  it.each([
    ['stream paths', '/live/a/b/', (n: number) => '/live/a/***/'.repeat(n)],
    ['user and password in authorities', 'http://u:p@h/', (n: number) => 'http://u:***@h/'.repeat(n)],
    ['token segments', '/tkn/t/', (n: number) => '/tkn/***/'.repeat(n)],
    ['query keys', '&pass=x', (n: number) => '&pass=***'.repeat(n)],
  ])('masks 4 MB of repeated %s in one pass', (_name, unit, masked) => {
    const n = Math.ceil((4 << 20) / unit.length);
    expect(maskCredentials(unit.repeat(n))).toBe(masked(n));
  });

  it.each([
    ['a stream marker with an endless user segment', '/live/' + 'a'.repeat(4 << 20)],
    ['a scheme with an endless authority', 'http://' + 'u'.repeat(4 << 20)],
    ['an endless run of scheme separators', '://:'.repeat(1 << 20)],
  ])('leaves %s unchanged without rescanning it', (_name, text) => {
    expect(maskCredentials(text)).toBe(text);
  });
});

describe('error keys for screens', () => {
  it.each([
    [new PanelError('invalid-data', 'JSON invalid'), 'err_bad_data'],
    [new PanelError('http', 'x', 401), 'err_line_rejected'],
    [new PanelError('http', 'x', 403), 'err_line_rejected'],
    [new PanelError('http', 'x', 599), 'err_panel_http'],
    [new PanelError('http', 'x', 500), 'err_panel_http'],
    [new PanelError('network', 'x'), 'err_no_connection'],
    [new Error('URL respins de garda anti-SSRF: x'), 'err_no_connection'],
    ['text', 'err_no_connection'],
  ])('%o gives %s', (err, key) => {
    expect(panelErrorKey(err)).toBe(key);
  });

  it('is an Error named PanelError carrying cause and status', () => {
    const e = new PanelError('http', 'HTTP 502 de la panou', 502);
    expect(e).toBeInstanceOf(Error);
    expect([e.name, e.cause, e.status, e.message]).toEqual(['PanelError', 'http', 502, 'HTTP 502 de la panou']);
  });
});

describe('repairing panel JSON', () => {
  it.each([
    ['{"a":"x\\"y\\\\z\\/\\n\\u0041"}', '{"a":"x\\"y\\\\z\\/\\n\\u0041"}'],
    ['{"plot":"C:\\Films\\new"}', '{"plot":"C:\\\\Films\\new"}'],
    ['{"p":"a\\qb\\\\c\\d"}', '{"p":"a\\\\qb\\\\c\\\\d"}'],
    ['"abc\\', '"abc\\'],
  ])('%s becomes %s', (input, expected) => {
    expect(repairPanelJson(input)).toBe(expected);
  });

  it('turns a stray backslash into a literal one that survives parsing', () => {
    expect(JSON.parse(repairPanelJson('{"plot":"C:\\Films\\x.mkv \\"ok\\""}')).plot).toBe('C:\\Films\\x.mkv "ok"');
  });
});

describe('deep field lookup', () => {
  it('prefers the top level, then the detail objects, then any other child, skipping episodes', () => {
    const details = {
      name: '  ',
      episodes: { 1: [{ director: 'Wrong' }] },
      extra: { director: 'Extra' },
      info: { director: ' Ana ', rating: 0, cast: null },
      backdrop_path: ['http://img.example/b.jpg'],
    };
    expect(deepField(details, ['director'])).toBe('Ana');
    expect(deepField(details, ['cast', 'rating'])).toBe('0');
    expect(deepField(details, ['name', 'title'])).toBe('');
    expect(deepField(details, ['backdrop_path'])).toBe('http://img.example/b.jpg');
    expect(deepField({ episodes: { x: { director: 'Wrong' } } }, ['director'])).toBe('');
    expect(deepField(null, ['x'])).toBe('');
  });

  it('terminates on objects that refer to themselves', () => {
    const a: Record<string, unknown> = { info: {} };
    (a.info as Record<string, unknown>).back = a;
    a.self = a;
    expect(deepField(a, ['missing'])).toBe('');
  });
});
