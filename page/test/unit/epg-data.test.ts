import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { EpgEntry } from '../../src/core/epg';
import type { XtreamSession } from '../../src/core/xtream';

const b64 = (s: string) => Buffer.from(s, 'utf8').toString('base64');

async function load() {
  vi.resetModules();
  return import('../../src/core/epg');
}

describe('programme titles and listings', () => {
  it.each([
    [b64('Știri de seară'), 'Știri de seară'],
    [b64('Film ★'), 'Film ★'],
    [b64('ab').replace(/=+$/, ''), 'ab'],
    ['', ''],
    [undefined, ''],
    ['News at 10', 'News at 10'],
    ['Ceai?', 'Ceai?'],
    [' ' + b64('x') + ' ', ' ' + b64('x') + ' '],
    ['/w==', '\uFFFD'],
  ])('decodes %j as %j', async (input, expected) => {
    const { decodeEpgText } = await load();
    expect(decodeEpgText(input)).toBe(expected);
  });

  it('keeps valid listings only, sorted by start, with the start text when sent', async () => {
    const { parseEpgListings } = await load();
    const answer = {
      epg_listings: [
        { title: b64('Late'), start: '2024-05-01 22:00:00', start_timestamp: '1714600800', stop_timestamp: '1714604400' },
        { title: b64('Early'), start: '', start_timestamp: 1714593600, stop_timestamp: 1714597200 },
        { title: b64('Zero length'), start_timestamp: 1714597200, stop_timestamp: 1714597200 },
        { title: b64('Backwards'), start_timestamp: 1714597200, stop_timestamp: 1714590000 },
        { title: b64('No stop'), start_timestamp: 1714597200 },
        { title: b64('Garbage'), start_timestamp: 'soon', stop_timestamp: 1714597200 },
        { title: 42, start_timestamp: 1714597200, stop_timestamp: 1714600800 },
        null,
      ],
    };
    expect(parseEpgListings(answer)).toEqual([
      { start: 1714593600, stop: 1714597200, title: 'Early' },
      { start: 1714597200, stop: 1714600800, title: '' },
      { start: 1714600800, stop: 1714604400, title: 'Late', startTxt: '2024-05-01 22:00:00' },
    ]);
    expect(parseEpgListings({ epg_listings: {} })).toEqual([]);
    expect(parseEpgListings([])).toEqual([]);
    expect(parseEpgListings(null)).toEqual([]);
  });
});

describe('now and next', () => {
  const e = (start: number, stop: number, title = `${start}`): EpgEntry => ({ start, stop, title });
  const list = [e(0, 100), e(100, 200), e(200, 300), e(300, 400), e(400, 500), e(500, 600), e(600, 700)];

  it.each([
    [100, '100', 0, ['200', '300', '400', '500']],
    [99, '0', 0.99, ['100', '200', '300', '400']],
    [150, '100', 0.5, ['200', '300', '400', '500']],
    [700, undefined, 0, []],
    [-50, undefined, 0, ['0', '100', '200', '300']],
  ])('at %d the programme on air is %s', async (now, acum, progres, next) => {
    const { nowAndNext } = await load();
    const r = nowAndNext(list, now);
    expect(r.acum?.title).toBe(acum);
    expect(r.progres).toBeCloseTo(progres);
    expect(r.urmeaza.map((x) => x.title)).toEqual(next);
  });

  it('counts an overlapping programme as next and honours the requested count', async () => {
    const { nowAndNext } = await load();
    const overlap = [e(0, 300, 'long'), e(100, 200, 'inner'), e(300, 400, 'after')];
    expect(nowAndNext(overlap, 150, 1)).toMatchObject({ acum: { title: 'long' }, urmeaza: [{ title: 'inner' }] });
    expect(nowAndNext(overlap, 150, 0).urmeaza).toEqual([]);
    expect(nowAndNext([], 150)).toEqual({ acum: undefined, progres: 0, urmeaza: [] });
  });

  it('formats local clock times with two digits each', async () => {
    const { formatClock } = await load();
    const d = new Date(2024, 4, 1, 7, 5, 59);
    expect(formatClock(d.getTime() / 1000)).toBe('07:05');
    expect(formatClock(new Date(2024, 4, 1, 23, 45).getTime() / 1000)).toBe('23:45');
  });

  it('lists archived programmes that have started, newest first', async () => {
    const { catchupListings } = await load();
    const l = (start: number, has_archive: unknown) => ({ start_timestamp: String(start), stop_timestamp: start + 60, has_archive });
    expect(catchupListings({ epg_listings: [l(100, 1), l(300, '1'), l(200, 0), l(500, 1), l(400, 1)] }, 450)).toEqual([
      l(400, 1),
      l(300, '1'),
      l(100, 1),
    ]);
  });
});

describe('programme list of a channel', () => {
  const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' };
  const lineKey = 'http://panel.example.com/|u';
  let answers: Record<string, () => Response | Promise<Response>>;
  let asked: string[];

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    asked = [];
    answers = {};
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        const act = url.split('&action=')[1];
        asked.push(act);
        const make = answers[act.split('&')[0]];
        return make ? make() : new Response('{}');
      }),
    );
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const table = { epg_listings: [{ title: b64('From table'), start_timestamp: 10, stop_timestamp: 20, has_archive: 1 }] };

  it('falls back to the simple data table when the short EPG is empty, and caches the result', async () => {
    answers.get_short_epg = () => new Response(JSON.stringify({ epg_listings: [] }));
    answers.get_simple_data_table = () => new Response(JSON.stringify(table));
    const { shortEpgFor, cachedShortEpg } = await load();
    expect(cachedShortEpg(lineKey, 7)).toBeUndefined();
    const [a, b] = await Promise.all([shortEpgFor(session, lineKey, 7), shortEpgFor(session, lineKey, 7)]);
    expect(a).toEqual([{ start: 10, stop: 20, title: 'From table' }]);
    expect(b).toBe(a);
    expect(asked).toEqual(['get_short_epg&stream_id=7&limit=10', 'get_simple_data_table&stream_id=7']);
    expect(cachedShortEpg(lineKey, 7)).toBe(a);
    expect(await shortEpgFor(session, lineKey, 7)).toBe(a);
    expect(asked).toHaveLength(2);
  });

  it('caches an empty list for a channel whose request failed until the page reloads', async () => {
    answers.get_short_epg = () => new Response('bad gateway', { status: 502 });
    const { shortEpgFor, cachedShortEpg } = await load();
    const p = shortEpgFor(session, lineKey, 8);
    await vi.runAllTimersAsync();
    expect(await p).toEqual([]);
    expect(asked).toEqual(['get_short_epg&stream_id=8&limit=10', 'get_short_epg&stream_id=8&limit=10']);
    expect(cachedShortEpg(lineKey, 8)).toEqual([]);
    expect(await shortEpgFor(session, lineKey, 8)).toEqual([]);
    expect(asked).toHaveLength(2);
  });

  it('asks again for a channel whose table request was dropped from the queue', async () => {
    answers.get_short_epg = () => new Response(JSON.stringify({ epg_listings: [] }));
    let release: () => void = () => undefined;
    answers.get_simple_data_table = () =>
      new Promise<Response>((resolve) => {
        const prev = release;
        release = () => {
          prev();
          resolve(new Response(JSON.stringify(table)));
        };
      });
    const { shortEpgFor, cachedShortEpg } = await load();
    const { cancelQueuedEpg } = await import('../../src/core/xtream');
    const lists = [1, 2, 3, 4, 5].map((sid) => shortEpgFor(session, lineKey, sid));
    await vi.advanceTimersByTimeAsync(0);
    cancelQueuedEpg();
    expect(await lists[4]).toEqual([]);
    expect(cachedShortEpg(lineKey, 5)).toBeUndefined();
    release();
    expect((await lists[0])[0].title).toBe('From table');
    expect(cachedShortEpg(lineKey, 1)).toHaveLength(1);
  });
});
