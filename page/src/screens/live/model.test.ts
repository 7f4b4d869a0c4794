import { parseM3u } from '../../core/m3u';
import { isAdultName } from '../../core/parental';
import type { XtreamSession } from '../../core/xtream';
import {
  ALL_GROUP_ID,
  FAV_GROUP_ID,
  allChannels,
  favouriteChannels,
  favouriteCount,
  groupChannels,
  groupList,
  indexChannels,
  indexChannelsSoon,
  initialGroup,
  limitAfterFocus,
  loadingKey,
  lockedGroupIds,
  m3uList,
  positionIn,
  queueItem,
  stripGroups,
  xtreamList,
  type LiveList,
} from './model';

const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' };

const categories = [
  { category_id: 1, category_name: ' News ' },
  { category_id: '2', category_name: 'XXX Adults' },
  { category_id: '3', category_name: 'Sport' },
  { category_id: '4', category_name: 'Kids' },
];
const streams = [
  { stream_id: 10, name: 'News A', category_id: '1', num: 1 },
  { stream_id: 11, name: 'News B', category_id: 1, num: '2' },
  { stream_id: 20, name: 'Hot A', category_id: '2', num: 3 },
  { stream_id: 30, name: 'Sport A', category_id: '3', num: 4, tv_archive: 1 },
  { stream_id: 31, name: 'Sport B', category_id: '3', num: 5 },
  { stream_id: 40, name: 'Orphan', category_id: '9', num: 6, stream_icon: '/logos/o.png' },
  // The panel repeats stream 11 in the sport category.
  { stream_id: 11, name: 'News B', category_id: '3', num: 7 },
];

function fixture(): LiveList {
  return xtreamList(session, categories, streams);
}

function lists(list: LiveList, favs: Set<string>, hidden: Set<string>, locked: Set<string>) {
  const index = indexChannels(list);
  const all = allChannels(list, index, hidden, locked);
  const groups = groupList({
    list,
    index,
    hidden,
    favCount: favouriteCount(index, favs),
    allCount: all.length,
    favName: '★ Favorites',
    allName: 'All channels',
  });
  return { index, all, groups, fav: favouriteChannels(list, index, favs, locked) };
}

const ids = (chs: readonly { id: string }[]) => chs.map((c) => c.id);

describe('group list and channel lists of a line', () => {
  const favs = new Set(['11', '20', '30', '999']);

  it.each([
    {
      name: 'nothing hidden or locked',
      hidden: [],
      locked: [],
      groups: 'fav:3 all:6 1:2 2:1 3:3 9:1',
      all: ['10', '11', '20', '30', '31', '40'],
      fav: ['11', '20', '30'],
    },
    {
      name: 'the adult group locked',
      hidden: [],
      locked: ['2'],
      groups: 'fav:3 all:5 1:2 2:1 3:3 9:1',
      all: ['10', '11', '30', '31', '40'],
      fav: ['11', '30'],
    },
    {
      name: 'sport hidden and the adult group locked',
      hidden: ['3'],
      locked: ['2'],
      groups: 'fav:3 all:3 1:2 2:1 9:1',
      all: ['10', '11', '40'],
      fav: ['11', '30'],
    },
    {
      name: 'news hidden: the repeated channel counts once, from the sport group',
      hidden: ['1'],
      locked: [],
      groups: 'fav:3 all:5 2:1 3:3 9:1',
      all: ['20', '30', '31', '40', '11'],
      fav: ['11', '20', '30'],
    },
  ])('with $name', ({ hidden, locked, groups, all, fav }) => {
    const r = lists(fixture(), favs, new Set(hidden), new Set(locked));
    const shown = r.groups.map((g) => `${g.id === FAV_GROUP_ID ? 'fav' : g.id === ALL_GROUP_ID ? 'all' : g.id}:${g.count}`);
    expect(shown.join(' ')).toBe(groups);
    expect(ids(r.all)).toEqual(all);
    expect(ids(r.fav)).toEqual(fav);
  });

  it('keeps the panel order, drops empty categories and appends groups met only in channels', () => {
    const r = lists(fixture(), new Set(), new Set(), new Set());
    expect(r.groups.map((g) => [g.id, g.label])).toEqual([
      [FAV_GROUP_ID, '★ Favorites'],
      [ALL_GROUP_ID, 'All channels'],
      ['1', 'News'],
      ['2', 'XXX Adults'],
      ['3', 'Sport'],
      ['9', '9'],
    ]);
  });

  it('an ordinary group keeps its duplicates and is empty while locked', () => {
    const r = lists(fixture(), new Set(), new Set(), new Set());
    expect(ids(groupChannels(r.index, '3'))).toEqual(['30', '31', '11']);
    expect(groupChannels(r.index, '2', new Set(['2']))).toEqual([]);
  });

  it('lists favourites in list order, not in the order they were added', () => {
    const list = fixture();
    const index = indexChannels(list);
    expect(ids(favouriteChannels(list, index, new Set(['40', '10', '31'])))).toEqual(['10', '31', '40']);
  });

  it('finds the locked groups by name through the lock test', () => {
    const list = fixture();
    const index = indexChannels(list);
    const seen: [string, string][] = [];
    const locked = lockedGroupIds(list, index, (name, id) => {
      seen.push([name, id]);
      return isAdultName(name);
    });
    expect([...locked]).toEqual(['2']);
    expect(seen).toContainEqual(['9', '9']);
  });

  it('gives the channel strip every group but the locked ones', () => {
    const r = lists(fixture(), favs, new Set(), new Set(['2']));
    expect(stripGroups(r.groups, new Set(['2'])).map((g) => `${g.id}:${g.eticheta}:${g.numar}`)).toEqual([
      '__fav__:★ Favorites:3',
      '__all__:All channels:5',
      '1:News:2',
      '3:Sport:3',
      '9:9:1',
    ]);
  });
});

describe('initial group', () => {
  const adultFirst = [
    { category_id: 'a', category_name: 'XXX Night' },
    { category_id: 'b', category_name: 'Adults Only' },
    { category_id: 'c', category_name: 'Empty News' },
    { category_id: 'd', category_name: 'Documentaries' },
    { category_id: 'e', category_name: 'Movies' },
  ];
  const adultStreams = [
    { stream_id: 1, name: 'One', category_id: 'a' },
    { stream_id: 2, name: 'Two', category_id: 'b' },
    { stream_id: 3, name: 'Three', category_id: 'd' },
    { stream_id: 4, name: 'Four', category_id: 'e' },
  ];

  function start(parentalOn: boolean, hidden: string[] = []) {
    const list = xtreamList(session, adultFirst, adultStreams);
    const index = indexChannels(list);
    const locked = lockedGroupIds(list, index, (name) => parentalOn && isAdultName(name));
    const groups = groupList({ list, index, hidden: new Set(hidden), favCount: 0, allCount: 4, favName: 'F', allName: 'A' });
    return initialGroup(groups, locked);
  }

  it.each([
    ['opens on the first group that is neither adult nor empty', true, [], 'd'],
    ['opens on the first group when parental control is off', false, [], 'a'],
    ['skips a hidden group', true, ['d'], 'e'],
    ['falls back to all channels when every group is locked or hidden', true, ['d', 'e'], ALL_GROUP_ID],
  ] as const)('%s', (_name, parentalOn, hidden, expected) => {
    expect(start(parentalOn, [...hidden])).toBe(expected);
  });
});

describe('channels of a plain list', () => {
  it('puts an entry without a group into "Live" and numbers the channels from 1', () => {
    const text = [
      '#EXTM3U',
      '#EXTINF:-1 tvg-logo="" group-title="",Plain One',
      'http://streams.example.com/1.ts',
      '#EXTINF:-1 group-title="Music",Music One',
      'http://streams.example.com/2.ts',
      '#EXTINF:-1,No Group',
      'http://streams.example.com/3.ts',
    ].join('\n');
    const list = m3uList(parseM3u(text));
    const index = indexChannels(list);
    const groups = groupList({ list, index, hidden: new Set(), favCount: 0, allCount: 3, favName: 'F', allName: 'A' });
    expect(groups.slice(2).map((g) => [g.id, g.count])).toEqual([
      ['Live', 2],
      ['Music', 1],
    ]);
    expect(list.channels.map((c) => [c.id, c.num, c.categoryId])).toEqual([
      ['m0', 1, 'Live'],
      ['m1', 2, 'Music'],
      ['m2', 3, 'Live'],
    ]);
    expect(queueItem(list.channels[0])).toEqual({ url: 'http://streams.example.com/1.ts', title: 'Plain One', num: 1, ch: 'm0' });
  });
});

describe('queue items and positions', () => {
  it('gives the player the display title, number, stream id and catch-up flag', () => {
    const list = fixture();
    expect(queueItem(list.channels[3])).toEqual({
      url: 'http://panel.example.com/live/u/p/30.m3u8',
      title: 'Sport A',
      num: 4,
      sid: 30,
      arhiva: true,
    });
    expect(queueItem(list.channels[5]).logo).toBe('http://panel.example.com/logos/o.png');
  });

  it('finds a channel at its remembered position, else at its first', () => {
    const chs = fixture().channels;
    expect(positionIn(chs, '11', 6)).toBe(6);
    expect(positionIn(chs, '11', 3)).toBe(1);
    expect(positionIn(chs, 'nope')).toBe(-1);
  });
});

describe('paging and loading texts', () => {
  it.each([
    [80, 0, 500, 80],
    [80, 67, 500, 80],
    [80, 68, 500, 160],
    [160, 150, 170, 170],
    [170, 169, 170, 170],
  ])('limit %i with row %i of %i focused becomes %i', (limit, focused, total, expected) => {
    expect(limitAfterFocus(limit, focused, total)).toBe(expected);
  });

  it.each([
    [0, 'loading'],
    [2999, 'loading'],
    [3000, 'load_big_list'],
    [7999, 'load_big_list'],
    [8000, 'load_patience'],
  ])('after %i ms the text is %s', (ms, key) => {
    expect(loadingKey(ms)).toBe(key);
  });
});

describe('the index built in slices', () => {
  // 7,001 channels in 13 groups, every hundredth id repeated, groups met in another order than listed.
  const big: LiveList = {
    channels: Array.from({ length: 7001 }, (_, i) => ({
      id: String(i % 100 === 99 ? i - 1 : i),
      name: 'C' + i,
      label: 'C' + i,
      num: i + 1,
      url: 'http://tv.example/' + i,
      categoryId: String((i * 7) % 13),
    })),
    order: ['12', '3', 'x', '3'],
    names: new Map(),
  };

  it.each([
    ['pausing at every step', () => true, 3],
    ['never pausing', () => false, 0],
  ])('is the index built at once, %s', async (_, due, pauses) => {
    let paused = 0;
    const index = await indexChannelsSoon(big, { due, pause: async () => void paused++ });
    expect(index).toEqual(indexChannels(big));
    expect(paused).toBe(pauses);
  });

  it('builds a short list without pausing', async () => {
    let paused = 0;
    const short = fixture();
    const index = await indexChannelsSoon(short, { due: () => true, pause: async () => void paused++ });
    expect(index).toEqual(indexChannels(short));
    expect(paused).toBe(0);
  });
});
