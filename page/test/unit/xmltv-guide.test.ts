import { describe, expect, it } from 'vitest';
import { nowAndNext } from '../../src/core/epg';
import { m3uChannels, parseM3u, parseM3uHeader } from '../../src/core/m3u';
import { xmltvUrl } from '../../src/core/xtream';
import { m3uGuideSources, matchChannels, matchName, ProgrammeStore, shiftMs } from '../../src/core/xmltv/guide';
import type { XmltvItem } from '../../src/core/xmltv/read';

const H = 3600000;
const T0 = Date.UTC(2026, 2, 29, 0, 0);
const prog = (channel: string, startH: number, stopH: number | null, title: string): Extract<XmltvItem, { kind: 'programme' }> => ({
  kind: 'programme',
  channel,
  start: T0 + startH * H,
  stop: stopH === null ? null : T0 + stopH * H,
  title,
  categories: [],
});

describe('guide sources', () => {
  it('takes the header list, then each entry tvg-url, each address once', () => {
    const list = [
      '#EXTM3U x-tvg-url="http://g.example/a.xml.gz,http://g.example/b.xml" url-tvg="http://g.example/a.xml.gz"',
      '#EXTINF:-1 tvg-url="http://g.example/b.xml, http://g.example/c.xml.xz",One',
      'http://tv.example/1',
      '#EXTINF:-1 tvg-url="file:///etc/passwd",Two',
      'http://tv.example/2',
    ].join('\n');
    expect(m3uGuideSources(parseM3uHeader(list), parseM3u(list))).toEqual([
      'http://g.example/a.xml.gz',
      'http://g.example/b.xml',
      'http://g.example/c.xml.xz',
    ]);
  });

  it('gives a panel its xmltv.php address', () => {
    expect(xmltvUrl({ baseUrl: 'http://panel.example:8080/', username: 'u s', password: 'p&w' })).toBe(
      'http://panel.example:8080/xmltv.php?username=u%20s&password=p%26w',
    );
  });
});

describe('matching guide channels to list channels', () => {
  const guide = [
    { id: 'BBC1.uk', names: ['BBC One', 'BBC 1'] },
    { id: 'cctv5.cn', names: ['CCTV5'] },
    { id: 'cctv5plus.cn', names: ['CCTV5+'] },
    { id: 'tf1.fr', names: ['TF1'] },
    { id: 'arte.de', names: ['Arté'] },
  ];
  it.each([
    ['tvg-id in another case', { tvgId: 'bbc1.UK', name: 'whatever' }, 'BBC1.uk'],
    ['tvg-id first, before the name', { tvgId: 'tf1.fr', name: 'BBC One' }, 'tf1.fr'],
    ['an unknown tvg-id falls back to tvg-name', { tvgId: 'nope', tvgName: 'BBC 1', name: 'x' }, 'BBC1.uk'],
    ['a country prefix stays part of the name', { name: '|UK| ★ BBC One ᴴᴰ' }, undefined],
    ['decoration and modifier letters are gone', { name: '★ BBC One ᴴᴰ' }, 'BBC1.uk'],
    ['the cleaned name with quality word', { name: 'BBC One HD' }, 'BBC1.uk'],
    ['accents and case do not matter', { name: 'ARTE' }, 'arte.de'],
    ['a plus that ends a word keeps two channels apart', { name: 'CCTV5+ HD' }, 'cctv5plus.cn'],
    ['and the one without it', { name: 'CCTV5' }, 'cctv5.cn'],
    ['no match', { name: 'Unknown TV' }, undefined],
  ])('%s', (_name, channel, expected) => {
    const got = matchChannels(guide, [{ id: 'm0', ...channel }]);
    expect(got.get('m0')).toBe(expected);
  });

  it('normalises names', () => {
    expect(matchName('  Télé-Zürich FHD ')).toBe('tele zurich');
  });

  it('matches the channels an M3U list builds', () => {
    const list = '#EXTINF:-1 tvg-id="TF1.fr",Channel A\nhttp://tv.example/1\n#EXTINF:-1 tvg-name="Arte",B\nhttp://tv.example/2';
    const { channels } = m3uChannels(parseM3u(list));
    expect([...matchChannels(guide, channels)]).toEqual([
      ['m0', 'tf1.fr'],
      ['m1', 'arte.de'],
    ]);
  });
});

describe('the programme store', () => {
  function store(items: ReturnType<typeof prog>[]) {
    const s = new ProgrammeStore();
    items.forEach((p) => s.add(p));
    return s;
  }

  it('sorts, drops repeats, ends overlaps and open programmes at the next start', () => {
    const s = store([
      prog('a', 2, 3, 'C'),
      prog('a', 0, 1.5, 'A'),
      prog('a', 1, null, 'B'),
      prog('a', 2, 3, 'C again'),
      prog('a', 3, null, 'D'),
    ]);
    expect(s.window('a', T0 - H, T0 + 10 * H).map((p) => [p.title, (p.start - T0) / H, (p.stop - T0) / H])).toEqual([
      ['A', 0, 1],
      ['B', 1, 2],
      ['C', 2, 3],
      ['D', 3, 4],
    ]);
  });

  it('answers a window and now-and-next', () => {
    const s = store(Array.from({ length: 24 }, (_, h) => prog('a', h, h + 1, 'P' + h)));
    expect(s.window('a', T0 + 5.5 * H, T0 + 8 * H).map((p) => p.title)).toEqual(['P5', 'P6', 'P7']);
    const nn = nowAndNext(s.entries('a', T0 + 5.5 * H, T0 + 9 * H), (T0 + 5.5 * H) / 1000, 2);
    expect(nn.acum?.title).toBe('P5');
    expect(nn.progres).toBe(0.5);
    expect(nn.urmeaza.map((e) => e.title)).toEqual(['P6', 'P7']);
    expect(s.window('other', T0, T0 + H)).toEqual([]);
  });

  it('moves a channel by its shift across the change to summer time', () => {
    // 01:00 UTC on 29 March 2026 is 03:00 in Paris, the first hour of summer time.
    const s = store([prog('a', 0, 1, 'Before'), prog('a', 1, 2, 'After')]);
    const shifted = s.window('a', T0, T0 + 4 * H, shiftMs(undefined, -1));
    expect(shifted.map((p) => [p.title, (p.start - T0) / H])).toEqual([['After', 0]]);
    expect(shiftMs(2, -1, 0.5)).toBe(2.5 * H);
  });

  it('prunes what has ended and keeps only the channels asked for', () => {
    const s = new ProgrammeStore((c) => c !== 'skip');
    [prog('a', 0, 1, 'Old'), prog('a', 1, 2, 'Now'), prog('b', 0, 1, 'Gone'), prog('skip', 1, 2, 'X')].forEach((p) => s.add(p));
    s.prune(T0 + 1.5 * H);
    expect(s.channels()).toBe(1);
    expect(s.programmes()).toBe(1);
    expect(s.window('a', T0, T0 + 5 * H).map((p) => p.title)).toEqual(['Now']);
  });
});
