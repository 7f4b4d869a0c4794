import { describe, expect, it } from 'vitest';
import { en } from '../../i18n/en';
import { translate } from '../../i18n';
import { xtreamChannels } from '../m3u';
import { unlockCategory } from '../parental';
import type { XtreamSession } from '../xtream';
import {
  SEARCH_SECTION_MAX,
  categoryInfo,
  failedSections,
  liveEntries,
  liveEntriesSoon,
  m3uSearchEntries,
  m3uSearchEntriesSoon,
  movieEntries,
  movieEntriesSoon,
  normaliseSearchText,
  runSearch,
  searchQuery,
  seriesEntries,
  seriesEntriesSoon,
  type EntrySlice,
  type SearchIndex,
} from './search';

const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' };

const liveCats = [
  { category_id: '1', category_name: 'Știri' },
  { category_id: '4', category_name: 'Adulți 18+' },
];
const streams = [
  { stream_id: 101, name: 'Roma TV', category_id: '1' },
  { stream_id: 102, name: 'Canal Stefan', category_id: '1' },
  { stream_id: 107, name: 'Roma Noapte', category_id: '4' },
  { stream_id: 108, name: 'XXX Roma', category_id: '1' },
];
const vodCats = [{ category_id: '10', category_name: 'Filme' }];
const films = [
  { stream_id: 201, name: 'Café Noir', category_id: '10', stream_icon: '/p/201.png' },
  { stream_id: 202, name: 'Cafeneaua', category_id: '10', container_extension: 'mkv' },
];
const series = [{ series_id: 303, name: 'Ștefan și marea', category_id: '20', cover: 'http://img.example.com/s.png' }];

function index(): SearchIndex {
  const live = categoryInfo(liveCats);
  return {
    live: liveEntries(xtreamChannels(session, streams), live.adult),
    movies: movieEntries(session, films, categoryInfo(vodCats)),
    series: seriesEntries(session, series, categoryInfo([])),
  };
}

describe('search text', () => {
  it.each([
    ['Café Noir', 'cafe noir'],
    ['ȘTEFAN', 'stefan'],
    ['Ştefan', 'stefan'],
    ['Roma TV', 'roma tv'],
  ])('normalises %j to %j', (raw, norm) => {
    expect(normaliseSearchText(raw)).toBe(norm);
  });

  it.each([
    ['r', ''],
    [' é ', ''],
    ['ro', 'ro'],
    ['  ROMA ', 'roma'],
  ])('the query %j applies as %j', (raw, q) => {
    expect(searchQuery(raw)).toBe(q);
  });
});

describe('search', () => {
  it.each([
    ['cafe', [], ['Café Noir', 'Cafeneaua'], []],
    ['ROMA', ['Roma TV'], [], []],
    ['stefan', ['Canal Stefan'], [], ['Ștefan și marea']],
    ['noir', [], ['Café Noir'], []],
  ])('%j finds the right channels, films and series', (raw, live, movies, ser) => {
    const r = runSearch(index(), searchQuery(raw), true);
    expect(r.live.map((x) => x.name)).toEqual(live);
    expect(r.movies.map((x) => x.name)).toEqual(movies);
    expect(r.series.map((x) => x.name)).toEqual(ser);
  });

  it('builds results the screens can open', () => {
    const r = runSearch(index(), 'cafe', false);
    expect(r.movies[0]).toMatchObject({
      key: 'v201',
      type: 'movie',
      id: '201',
      ext: 'mp4',
      catId: '10',
      catName: 'Filme',
      logo: 'http://panel.example.com/p/201.png',
      url: 'http://panel.example.com/movie/u/p/201.mp4',
    });
    expect(r.movies[1].url).toBe('http://panel.example.com/movie/u/p/202.mkv');
    const s = runSearch(index(), 'mare', false).series[0];
    expect(s).toMatchObject({ key: 's303', type: 'series', url: '', logo: 'http://img.example.com/s.png' });
    expect(s.series).toBe(series[0]);
    expect(runSearch(index(), 'roma', false).live[0]).toMatchObject({ key: 'l101', url: expect.stringContaining('/live/u/p/101.') });
  });

  it('skips adult channels while parental control is on, even after their group was unlocked', () => {
    unlockCategory('4');
    expect(runSearch(index(), 'roma', true).live.map((x) => x.name)).toEqual(['Roma TV']);
    expect(runSearch(index(), 'roma', false).live.map((x) => x.name)).toEqual(['Roma TV', 'Roma Noapte', 'XXX Roma']);
  });

  it('stops each section at 75 results', () => {
    const many = Array.from({ length: 200 }, (_, i) => ({ stream_id: i, name: 'Match ' + i, category_id: '10' }));
    const big: SearchIndex = {
      live: liveEntries(xtreamChannels(session, many), new Set()),
      movies: movieEntries(session, many, categoryInfo(vodCats)),
      series: [],
    };
    const r = runSearch(big, 'match', false);
    expect(SEARCH_SECTION_MAX).toBe(75);
    expect(r.live).toHaveLength(75);
    expect(r.movies).toHaveLength(75);
    expect(r.live[74].name).toBe('Match 74');
  });

  it.each([
    ['pausing between steps of 1000', () => true, 2],
    ['never pausing', () => false, 0],
  ])('builds the same live entries in slices as at once, %s', async (_name, due, pauses) => {
    const many = Array.from({ length: 2500 }, (_, i) => ({ stream_id: i, name: 'Știri ' + i, category_id: i % 2 ? '4' : '1' }));
    const channels = xtreamChannels(session, many);
    const adult = categoryInfo(liveCats).adult;
    let paused = 0;
    const slice = { due, pause: async () => void paused++ };
    expect(await liveEntriesSoon(channels, adult, slice)).toEqual(liveEntries(channels, adult));
    expect(await liveEntriesSoon(channels, adult, { due: () => false, pause: async () => {} }, true)).toEqual(
      liveEntries(channels, adult, true),
    );
    expect(paused).toBe(pauses);
  });

  it.each([
    ['pausing between steps of 1000', () => true, 2],
    ['never pausing', () => false, 0],
  ])('builds the same film, series and plain-list entries in slices as at once, %s', async (_name, due, pauses) => {
    const many = Array.from({ length: 2500 }, (_, i) => ({
      stream_id: i,
      series_id: i,
      name: 'Film ' + i,
      category_id: i % 2 ? '12' : '10',
      stream_icon: '/p/' + i + '.png',
    }));
    const list = many.map((m, i) => ({ name: m.name, url: `http://s/${i}.ts`, group: i % 3 ? 'News' : 'XXX' }));
    const cats = [...vodCats, { category_id: '12', category_name: 'Adulți 18+' }];
    for (const [soon, once] of [
      [
        (slice: EntrySlice) => movieEntriesSoon(session, many, categoryInfo(cats), slice),
        () => movieEntries(session, many, categoryInfo(cats)),
      ],
      [
        (slice: EntrySlice) => seriesEntriesSoon(session, many, categoryInfo([]), slice),
        () => seriesEntries(session, many, categoryInfo([])),
      ],
      [(slice: EntrySlice) => m3uSearchEntriesSoon(list, slice), () => m3uSearchEntries(list)],
    ] as const) {
      let paused = 0;
      const built = await soon({ due, pause: async () => void paused++ });
      expect(built).toEqual(once());
      expect(built).toHaveLength(2500);
      expect(paused).toBe(pauses);
    }
  });

  it('searches nothing below two characters', () => {
    expect(runSearch(index(), 'r', false)).toEqual({ live: [], movies: [], series: [] });
  });

  it('keys plain-list channels by position and locks their adult groups by name', () => {
    const entries = m3uSearchEntries([
      { name: 'Roma TV', url: 'http://s/1.ts', group: 'News', logo: 'http://s/1.png' },
      { name: 'Roma Night', url: 'http://s/2.ts', group: 'XXX' },
    ]);
    const r = runSearch({ live: entries, movies: [], series: [] }, 'roma', true);
    expect(r.live.map((x) => [x.key, x.name])).toEqual([['m0', 'Roma TV']]);
  });
});

describe('partial failures', () => {
  it.each([
    [['tile_movies'], 'Could not load: Movies. Results are incomplete.'],
    [['tile_live', 'tile_series'], 'Could not load: Live TV, Series. Results are incomplete.'],
  ])('names the failed sections %j in the toast', (failed, text) => {
    const t = (k: string) => translate('en', k);
    expect(translate('en', 'search_partial', { what: failedSections(failed, t) })).toBe(text);
    expect(en.search_partial).toContain('{what}');
  });
});
