import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { XtreamSession } from '../xtream';
import {
  LATEST_ID,
  catalogueItems,
  clearDetailsCache,
  fillFromCredits,
  focusedEpisode,
  gridJumpTarget,
  gridLimitAfterFocus,
  gridLimitForTarget,
  groupEpisodes,
  initialSeason,
  itemCard,
  nextVodSort,
  normaliseDetails,
  posterLetters,
  unescapePanelText,
  vodDetails,
  type CreditsFetcher,
} from './index';

const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' };

describe('panel text escapes', () => {
  it.each([
    ["It\\'s here", "It's here"],
    ['Say \\"hi\\"', 'Say "hi"'],
    ['AC\\/DC', 'AC/DC'],
    ['one\\ntwo', 'one\ntwo'],
    ['  spaced \\n ', 'spaced'],
    ['C:\\Films\\x', 'C:\\Films\\x'],
    ['plain', 'plain'],
  ])('undoes the escapes of %j', (raw, clean) => {
    expect(unescapePanelText(raw)).toBe(clean);
  });

  it('gives film cards the plot with its escapes undone, the year and the rating', () => {
    const card = itemCard('movie', session, {
      stream_id: 7,
      name: 'Film',
      stream_icon: '/img/7.png',
      releaseDate: '2021-03-01',
      rating: '7.44',
      plot: 'A \\"good\\" one',
      category_id: '10',
    });
    expect(card).toMatchObject({
      id: '7',
      img: 'http://panel.example.com/img/7.png',
      an: '2021',
      nota: '7.4',
      descriere: 'A "good" one',
      catId: '10',
    });
    expect(itemCard('series', session, { series_id: 3, name: 'S', rating: '0', cover: '' })).not.toHaveProperty('nota');
  });

  it.each([
    ['Café Noir', 'CA'],
    ['★ 24', '24'],
    ['', ''],
  ])('draws %j as the letters %j when there is no image', (label, letters) => {
    expect(posterLetters(label)).toBe(letters);
  });
});

describe('details normalisation', () => {
  it.each([
    ['info', { info: { plot: 'P', backdrop_path: ['http://i/b.jpg'] } }, { descriere: 'P', fundal: 'http://i/b.jpg' }],
    ['movie_info', { movie_info: { description: 'D' }, info: [] }, { descriere: 'D' }],
    ['series_info', { series_info: { overview: 'O', backdrop: 'http://i/c.jpg' } }, { descriere: 'O', fundal: 'http://i/c.jpg' }],
    ['the answer itself', { plot: 'Top', genre: 'Drama' }, { descriere: 'Top', gen: 'Drama' }],
    ['a list backdrop with blanks first', { info: { backdrop_path: ['', '  ', 'http://i/2.jpg'] } }, { fundal: 'http://i/2.jpg' }],
    [
      'an empty list backdrop falling back to backdrop',
      { info: { backdrop_path: [], backdrop: 'http://i/3.jpg' } },
      { fundal: 'http://i/3.jpg' },
    ],
    ['comma-joined URLs', { info: { backdrop_path: 'http://i/a.jpg,http://i/b.jpg' } }, { fundal: 'http://i/a.jpg' }],
    ['a zero duration', { info: { duration: '00:00:00' } }, {}],
    ['a real duration', { info: { duration: '01:35:00' } }, { durata: '01:35:00' }],
    ['a year from releasedate', { info: { releasedate: '2019-05-02' } }, { an: '2019' }],
    ['a year field as a number', { info: { year: 2018 } }, { an: '2018' }],
    ['a rating of zero', { info: { rating: '0' } }, {}],
    ['a numeric rating', { info: { rating: 6.25 } }, { nota: '6.3' }],
    ['a numeric TMDB id', { info: { tmdb: 550 } }, { tmdbId: '550' }],
    ['blank texts and escaped plots', { info: { plot: '  ', description: "It\\'s", director: ' ' } }, { descriere: "It's" }],
  ])('reads %s', (_name, answer, expected) => {
    expect(normaliseDetails(answer)).toEqual(expected);
  });

  it('reads nothing from a failed or odd answer', () => {
    expect(normaliseDetails(null)).toEqual({});
    expect(normaliseDetails([1, 2])).toEqual({});
  });

  it('fills only missing fields from credits that were found, director from the crew', () => {
    const credits = {
      found: true,
      backdrop: 'http://c/b.jpg',
      overview: ' Over ',
      rating: 8.04,
      year: 2001,
      crew: [
        { role: 'Writer', name: 'W' },
        { role: 'Co-Director', name: 'D1' },
        { role: 'Director', name: 'D2' },
      ],
    };
    expect(fillFromCredits({ descriere: 'Mine' }, credits)).toEqual({
      fundal: 'http://c/b.jpg',
      descriere: 'Mine',
      nota: '8.0',
      an: '2001',
      regia: 'D1',
    });
    expect(fillFromCredits({}, { ...credits, found: false })).toEqual({});
    expect(fillFromCredits({}, null)).toEqual({});
  });
});

describe('details enrichment', () => {
  beforeEach(() => clearDetailsCache());

  const request = (id: number, answer: unknown) => ({
    kind: 'movie' as const,
    session,
    id,
    title: 'Film ' + id,
    lang: 'ro',
    panel: vi.fn(async () => answer),
  });

  it('asks for credits only when backdrop, description or rating is missing', async () => {
    const credits = vi.fn<CreditsFetcher>(async () => ({ found: true, backdrop: 'http://c/x.jpg', rating: 7 }));
    const full = await vodDetails(request(1, { info: { backdrop_path: ['/b.jpg'], plot: 'P', rating: '5' } }), credits);
    expect(credits).not.toHaveBeenCalled();
    expect(full.fundal).toBe('http://panel.example.com/b.jpg');

    const thin = await vodDetails(request(2, { info: { plot: 'P', releasedate: '2019-01-01', tmdb_id: '77' } }), credits);
    expect(credits).toHaveBeenCalledWith('movie', 'Film 2', '2019', '77', 'ro');
    expect(thin).toMatchObject({ fundal: 'http://c/x.jpg', nota: '7.0', descriere: 'P' });
  });

  it('keeps a result for the page life, but not one without backdrop and description', async () => {
    const credits = vi.fn<CreditsFetcher>(async () => ({ found: false }));
    const kept = request(3, { info: { plot: 'P' } });
    await vodDetails(kept, credits);
    await vodDetails(kept, credits);
    expect(kept.panel).toHaveBeenCalledTimes(1);

    const empty = request(4, { info: { rating: '6' } });
    await vodDetails(empty, credits);
    await vodDetails(empty, credits);
    expect(empty.panel).toHaveBeenCalledTimes(2);
  });

  it('degrades to the panel data when the credits request fails, and to credits when the panel fails', async () => {
    const failing = vi.fn<CreditsFetcher>(async () => {
      throw new Error('offline');
    });
    expect(await vodDetails(request(5, { info: { plot: 'Panel plot' } }), failing)).toEqual({ descriere: 'Panel plot' });
    const req = request(6, null);
    req.panel.mockRejectedValue(new Error('panel down'));
    const credits = vi.fn<CreditsFetcher>(async () => ({ found: true, overview: 'From credits' }));
    expect(await vodDetails(req, credits)).toEqual({ descriere: 'From credits' });
  });
});

describe('seasons', () => {
  it('groups a list of episodes by their season, in numeric season order', () => {
    const seasons = groupEpisodes({
      episodes: [
        { id: '5', season: '10', title: 'Ten' },
        { id: '1', season: 2, title: 'Two' },
        { episode_id: 9, season: ' 2 ', title: 'Two b', container_extension: 'mkv' },
        { title: 'No season' },
      ],
    });
    expect(seasons.map((s) => s.key)).toEqual(['1', '2', '10']);
    expect(seasons[1].episodes.map((e) => [e.id, e.ext])).toEqual([
      [1, 'mp4'],
      [9, 'mkv'],
    ]);
    expect(seasons[0].episodes[0]).toMatchObject({ id: 0, season: '1' });
  });

  it('reads an object of seasons by key, non-numeric keys first as 0', () => {
    const seasons = groupEpisodes({
      episodes: { '3': [{ id: 31 }], Extras: [{ id: 90 }], '1': [{ id: 11, info: { plot: "It\\'s on", duration: '00:42:00' } }], '2': [] },
    });
    expect(seasons.map((s) => s.key)).toEqual(['Extras', '1', '2', '3']);
    expect(seasons[1].episodes[0]).toMatchObject({ season: '1', plot: "It's on", duration: '00:42:00' });
    expect(seasons[2].episodes).toEqual([]);
  });

  it('returns to the season and episode that were started', () => {
    const seasons = groupEpisodes({ episodes: { '1': [{ id: 1 }, { id: 2 }], '2': [{ id: 3 }, { id: 4 }] } });
    const rp = { seriesId: '301', season: '2', episodeId: 4 };
    expect(initialSeason(seasons, rp)).toBe('2');
    expect(focusedEpisode(seasons[1], rp)).toBe(1);
    expect(focusedEpisode(seasons[0], rp)).toBe(0);
    expect(initialSeason(seasons, { ...rp, season: '7' })).toBe('1');
    expect(initialSeason(seasons, null)).toBe('1');
    expect(initialSeason([], null)).toBe('');
  });
});

describe('catalogue lists', () => {
  const films = Array.from({ length: 250 }, (_, i) => ({
    stream_id: i + 1,
    name: 'Film ' + String(i).padStart(3, '0'),
    added: String(1000 + ((i * 37) % 250)),
    rating: String(i % 10),
    category_id: i % 50 === 0 ? '99' : '1',
  }));

  it.each(['default', 'az', 'za', 'latest', 'rating'])('lists at most 100 latest titles, newest first, with sort %s', (sort) => {
    const list = catalogueItems('movie', films, LATEST_ID, sort, new Set());
    expect(list).toHaveLength(100);
    const added = list.map((f) => Number(f.added));
    expect(added).toEqual([...added].sort((a, b) => b - a));
    expect(added[0]).toBe(1249);
  });

  it('removes titles of locked categories from every list', () => {
    const locked = new Set(['99']);
    expect(catalogueItems('movie', films, 'all', 'az', locked).some((f) => f.category_id === '99')).toBe(false);
    expect(catalogueItems('movie', films, LATEST_ID, 'default', locked).some((f) => f.category_id === '99')).toBe(false);
    expect(catalogueItems('movie', films, 'all', 'default', new Set())).toHaveLength(250);
  });

  it('cycles the sort preference', () => {
    expect(['default', 'az', 'za', 'latest', 'rating', 'bogus'].map(nextVodSort)).toEqual([
      'az',
      'za',
      'latest',
      'rating',
      'default',
      'default',
    ]);
  });
});

describe('poster grid paging', () => {
  it.each([
    [105, 70, 1000, 105],
    [105, 77, 1000, 210],
    [210, 200, 1000, 315],
    [105, 100, 120, 120],
    [120, 119, 120, 120],
  ])('limit %i after focusing %i of %i is %i', (limit, focused, total, next) => {
    expect(gridLimitAfterFocus(limit, focused, total)).toBe(next);
  });

  it.each([
    [0, 1, 1000, 21],
    [10, -1, 1000, 0],
    [990, 1, 1000, 999],
    [5, 1, 0, -1],
  ])('a jump from %i by %i in %i lands on %i', (from, delta, total, target) => {
    expect(gridJumpTarget(from, delta, total)).toBe(target);
  });

  it('extends the drawn limit to the target + 105 for a target beyond it', () => {
    expect(gridLimitForTarget(105, 110, 1000)).toBe(215);
    expect(gridLimitForTarget(105, 50, 1000)).toBe(105);
    expect(gridLimitForTarget(105, 110, 150)).toBe(150);
  });
});
