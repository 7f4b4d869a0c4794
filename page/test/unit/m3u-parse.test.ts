import { afterEach, describe, expect, it, vi } from 'vitest';
import { setPrefs } from '../../src/core/store';
import { cleanTitle, loadM3uList, m3uChannels, parseM3u, parseM3uHeader, xtreamChannels } from '../../src/core/m3u';
import type { XtreamSession } from '../../src/core/xtream';

const LIST = [
  '#EXTM3U x-tvg-url="http://epg.example/guide.xml"',
  '#EXTINF:-1 tvg-id="a" tvg-logo="http://img.example/a.png" group-title="News",News One',
  'http://tv.example/1.ts',
  '#EXTINF:-1 TVG-LOGO="" Group-Title="",Empty Attributes',
  'https://tv.example/2.m3u8',
  '#EXTINF:-1 group-title="Sport, Live" tvg-logo="l.png",Match',
  'http://tv.example/3.ts',
  '#EXTINF:-1 tvg-logo="x.png",With Option',
  '#EXTVLCOPT:http-user-agent=Mozilla',
  'http://tv.example/4.ts',
  '#EXTINF:-1,Multicast',
  'udp://@239.0.0.1:1234',
  'http://tv.example/stray.ts',
  '#EXTINF:-1 group-title="Radio",No Comma Here?',
  '#EXTINF:-1 group-title="Radio"',
  'RTMP://tv.example/live/5',
  '#EXTINF:-1,Camera',
  '  rtsp://cam.example/6  ',
  '#EXTINF:-1,Secure',
  'rtmps://tv.example/7',
  '#EXTINF:-1,Never Played',
].join('\n');

describe('parsing a list', () => {
  const entries = parseM3u(LIST);

  it('keeps supported entries in file order with their names, URLs and attributes', () => {
    expect(entries).toEqual([
      { name: 'News One', url: 'http://tv.example/1.ts', logo: 'http://img.example/a.png', group: 'News', tvgId: 'a' },
      { name: 'Empty Attributes', url: 'https://tv.example/2.m3u8', logo: '', group: '' },
      { name: 'Match', url: 'http://tv.example/3.ts', logo: 'l.png', group: 'Sport, Live' },
      { name: 'With Option', url: 'http://tv.example/4.ts', logo: 'x.png', group: undefined },
      { name: 'Channel', url: 'RTMP://tv.example/live/5', logo: undefined, group: 'Radio' },
      { name: 'Camera', url: 'rtsp://cam.example/6', logo: undefined, group: undefined },
      { name: 'Secure', url: 'rtmps://tv.example/7', logo: undefined, group: undefined },
    ]);
  });

  it('reads Windows line ends like Unix ones', () => {
    expect(parseM3u(LIST.replace(/\n/g, '\r\n'))).toEqual(entries);
  });

  it('needs no header and yields nothing from text that is not a list', () => {
    expect(parseM3u('#EXTINF:-1,A\nhttp://a.example/1')).toHaveLength(1);
    expect(parseM3u('<html><body>Not found</body></html>')).toEqual([]);
    expect(parseM3u('')).toEqual([]);
  });

  it('turns entries into channels with positions, numbers and groups in order of appearance', () => {
    const { channels, groups } = m3uChannels(entries);
    expect(groups).toEqual(['News', 'Live', 'Sport, Live', 'Radio']);
    expect(channels[1]).toEqual({
      id: 'm1',
      name: 'Empty Attributes',
      label: 'Empty Attributes',
      logo: '',
      num: 2,
      url: 'https://tv.example/2.m3u8',
      categoryId: 'Live',
    });
    expect(channels.map((c) => c.id)).toEqual(['m0', 'm1', 'm2', 'm3', 'm4', 'm5', 'm6']);
    expect(channels.some((c) => 'sid' in c && c.sid !== undefined)).toBe(false);
  });
});

describe('the title of an #EXTINF line', () => {
  it.each([
    ['#EXTINF:-1,Plain', 'Plain'],
    ['#EXTINF:-1 group-title="Sport, Live",UK: Channel 5', 'UK: Channel 5'],
    ['#EXTINF:-1 tvg-name="A, B" group-title="C, D",Title, with comma', 'Title, with comma'],
    ['#EXTINF:-1 tvg-logo="http://x.example/a,b.png" tvg-id="",  Spaced  ', 'Spaced'],
    ['#EXTINF:-1 group-title="Radio"', 'Channel'],
    ['#EXTINF:-1 group-title="A,B"', 'Channel'],
    ['#EXTINF:-1 tvg-logo="x.png,Unclosed', 'Unclosed'],
    ['#EXTINF:-1 group-title="News",Say "hi", there', 'Say "hi", there'],
    ['#EXTINF:-1 group-title="",', ''],
    ['#EXTINF:-1 a="1"b="2,3",Adjacent', 'Adjacent'],
  ])('%j is named %j', (line, name) => {
    expect(parseM3u(line + '\nhttp://tv.example/1.ts')).toEqual([expect.objectContaining({ name })]);
  });
});

describe('parsing against the rule written step by step', () => {
  /** The first comma outside double quotes; a quote never closed on the line counts as text. */
  function titleStart(line: string): number {
    let inQuote = false;
    for (let i = 0; i < line.length; i++) {
      const c = line[i];
      if (c === '"') inQuote = inQuote ? false : line.indexOf('"', i + 1) >= 0;
      else if (c === ',' && !inQuote) return i;
    }
    return -1;
  }

  function reference(text: string) {
    const out: { name: string; url: string; logo?: string; group?: string }[] = [];
    let pending: { name: string; logo?: string; group?: string } | null = null;
    for (const raw of text.split(/\r?\n/)) {
      const line = raw.trim();
      if (line.startsWith('#EXTINF')) {
        const comma = titleStart(line);
        pending = {
          name: comma >= 0 ? line.slice(comma + 1).trim() : 'Channel',
          logo: /tvg-logo="([^"]*)"/i.exec(line)?.[1],
          group: /group-title="([^"]*)"/i.exec(line)?.[1],
        };
      } else if (line.startsWith('#') || line === '') {
        continue;
      } else if (pending) {
        if (/^(https?|rtmps?|rtsp):\/\//i.test(line)) out.push({ name: pending.name, url: line, logo: pending.logo, group: pending.group });
        pending = null;
      }
    }
    return out;
  }

  it('agrees on 3,000 generated lists', () => {
    const pieces = [
      '#EXTINF:-1',
      ' tvg-logo="L"',
      ' TVG-LOGO=""',
      ' group-title="G, x"',
      ' Group-Title="H"',
      ' tvg-id="i"',
      ',',
      'Name',
      ' ',
      '"',
      '=',
      '="',
      'xtvg-logo="q"',
      '\t',
    ];
    const lines = [
      'http://a.example/1',
      'HTTPS://b.example/2',
      'rtmp://c/3',
      'rtmps://d/4',
      'rtsp://e/5',
      'udp://@1.2.3.4:5',
      'http:/bad',
      'rtsps://f/6',
      '#EXTVLCOPT:x=1',
      '#EXTM3U',
      '',
      '   ',
      'stray text',
      'http://',
    ];
    let seed = 777;
    const rnd = (n: number) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    for (let i = 0; i < 3000; i++) {
      const out: string[] = [];
      const count = rnd(8);
      for (let k = 0; k < count; k++) {
        if (rnd(2)) {
          let l = rnd(3) ? '#EXTINF' : ' #EXTINF';
          const n = rnd(7);
          for (let j = 0; j < n; j++) l += pieces[rnd(pieces.length)];
          out.push(l);
        } else {
          out.push(lines[rnd(lines.length)]);
        }
      }
      const text = out.join(rnd(2) ? '\n' : '\r\n');
      expect(parseM3u(text), JSON.stringify(text)).toEqual(reference(text));
    }
  });
});

describe('display titles', () => {
  it.each([
    ['  BBC One  ', 'BBC One'],
    ['', ''],
    ['   ', ''],
    ['Sport ᴴᴰ ★ ᶠᴴᴰ', 'Sport HD FHD'],
    ['ᴬᴮᶜᴰᴱᶠᴳᴴᴵᴶᴷᴸᴹᴺᴼᴾᴿˢᵀᵁⱽᵂˣʸᶻ', 'ABCDEFGHIJKLMNOPRSTUVWXYZ'],
    ['|UK| BBC News', 'UK BBC News'],
    ['UK | BBC News', 'UK BBC News'],
    ['--- Movies ---', 'Movies'],
    ['::: Kids :::', 'Kids'],
    ['RO: Pro TV', 'RO: Pro TV'],
    ['A__B==C++D~~E**F••G', 'A B C D E F G'],
    ['Canal 1️⃣ HD', 'Canal 1 HD'],
    ['🔥 Action 🔥', 'Action'],
    ['🔥🔥', '🔥🔥'],
    ['|||', '|||'],
    ['News\t24', 'News\t24'],
    ['News \t 24', 'News 24'],
    ['➤ Arrow ⏺ Rec ⓔ ⬛', 'Arrow Rec'],
    ['a - b', 'a - b'],
    ['Café Olé', 'Café Olé'],
    ['-', '-'],
  ])('%j shows as %j', (input, expected) => {
    expect(cleanTitle(input)).toBe(expected);
  });
});

describe('display titles against the rule written step by step', () => {
  // The rule as a chain of replacements; the fast single pass must agree with it on any input.
  const MOD: Record<string, string> = {
    '\u1D2C': 'A',
    '\u1D2E': 'B',
    '\u1D9C': 'C',
    '\u1D30': 'D',
    '\u1D31': 'E',
    '\u1DA0': 'F',
    '\u1D33': 'G',
    '\u1D34': 'H',
    '\u1D35': 'I',
    '\u1D36': 'J',
    '\u1D37': 'K',
    '\u1D38': 'L',
    '\u1D39': 'M',
    '\u1D3A': 'N',
    '\u1D3C': 'O',
    '\u1D3E': 'P',
    '\u1D3F': 'R',
    '\u02E2': 'S',
    '\u1D40': 'T',
    '\u1D41': 'U',
    '\u2C7D': 'V',
    '\u1D42': 'W',
    '\u02E3': 'X',
    '\u02B8': 'Y',
    '\u1DBB': 'Z',
  };
  function reference(input: string): string {
    const t = input.trim();
    if (t === '') return '';
    const r = t
      .replace(
        /[\u1D2C\u1D2E\u1D9C\u1D30\u1D31\u1DA0\u1D33-\u1D3A\u1D3C\u1D3E\u1D3F\u02E2\u1D40\u1D41\u2C7D\u1D42\u02E3\u02B8\u1DBB]/g,
        (c) => MOD[c],
      )
      // eslint-disable-next-line no-misleading-character-class -- a class of code points: the combining ones are meant one by one
      .replace(/[\u2190-\u21FF\u2300-\u23FF\u2460-\u24FF\u25A0-\u27BF\u2B00-\u2BFF\uFE00-\uFE0F\u20E3]|[\u{10000}-\u{10FFFF}]/gu, ' ')
      .replace(/[|_~*•=+]+/g, ' ')
      .replace(/\s{2,}/g, ' ')
      .trim()
      .replace(/^[-:.,\s]+|[-:.,\s]+$/g, '');
    return r || t;
  }

  it('agrees on 20,000 generated names', () => {
    const alphabet = [
      'a',
      'Z',
      '7',
      ' ',
      ' ',
      '\t',
      '\u00A0',
      '\u3000',
      '|',
      '_',
      '~',
      '*',
      '•',
      '=',
      '+',
      '-',
      ':',
      '.',
      ',',
      'é',
      'ș',
      '\u1D34',
      '\u1D30',
      '\u1DA0',
      '\u02E2',
      '★',
      '➤',
      '⏺',
      'ⓔ',
      '⬛',
      '\uFE0F',
      '\u20E3',
      '🔥',
      '😀',
      '\uD83D',
      'Ω',
      '中',
    ];
    let seed = 12345;
    const rnd = (n: number) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    for (let i = 0; i < 20000; i++) {
      let s = '';
      const len = rnd(12);
      for (let k = 0; k < len; k++) s += alphabet[rnd(alphabet.length)];
      expect(cleanTitle(s), JSON.stringify(s)).toBe(reference(s));
    }
  });
});

describe('Xtream channels', () => {
  const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' };
  afterEach(() => setPrefs({ streamFormat: 'auto' }));

  it('builds channels from the panel fields as sent', () => {
    setPrefs({ streamFormat: 'ts' });
    const channels = xtreamChannels(session, [
      { stream_id: 17, name: '|RO| Pro TV ᴴᴰ', stream_icon: 'images/p.png', num: 3, category_id: 5, tv_archive: '1' },
      { stream_id: '18', name: 'Plain', stream_icon: '', num: '4', category_id: null, tv_archive: 0 },
      null,
    ]);
    expect(channels).toEqual([
      {
        id: '17',
        sid: 17,
        name: '|RO| Pro TV ᴴᴰ',
        label: 'RO Pro TV HD',
        logo: 'http://panel.example.com/images/p.png',
        num: 3,
        url: 'http://panel.example.com/live/u/p/17.ts',
        categoryId: '5',
        arhiva: true,
      },
      {
        id: '18',
        sid: 18,
        name: 'Plain',
        label: 'Plain',
        logo: undefined,
        num: '4',
        url: 'http://panel.example.com/live/u/p/18.ts',
        categoryId: '',
        arhiva: false,
      },
    ]);
    expect(xtreamChannels(session, { error: 'x' })).toEqual([]);
  });
});

describe('downloading a list', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('parses the body of an HTTP error status and rejects a refused address', async () => {
    const fetchMock = vi.fn(async () => new Response('#EXTINF:-1,A\nhttp://a.example/1', { status: 599 }));
    vi.stubGlobal('fetch', fetchMock);
    expect(await loadM3uList('http://lists.example/get.m3u')).toEqual([
      { name: 'A', url: 'http://a.example/1', logo: undefined, group: undefined },
    ]);
    await expect(loadM3uList('http://127.0.0.1/list.m3u')).rejects.toThrow('URL respins de garda anti-SSRF');
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});

describe('guide attributes of a list', () => {
  it.each([
    ['#EXTM3U url-tvg="http://g.example/a.xml.gz"', { guideUrls: ['http://g.example/a.xml.gz'] }],
    [
      '\n#EXTM3U x-tvg-url="http://g.example/a.xml, https://g.example/b.xml.xz,ftp://no.example/c.xml" url-tvg="http://g.example/a.xml" tvg-shift="-1,5"',
      { guideUrls: ['http://g.example/a.xml', 'https://g.example/b.xml.xz'], tvgShift: -1.5 },
    ],
    ['#EXTM3U X-TVG-SHIFT="+2" x-tvg-url=""', { guideUrls: [], tvgShift: 2 }],
    ['#EXTM3U tvg-shift="soon"', { guideUrls: [] }],
    ['#EXTINF:-1 url-tvg="http://g.example/a.xml",A', { guideUrls: [] }],
  ])('header %j', (line, header) => {
    expect(parseM3uHeader(line + '\n#EXTINF:-1,A\nhttp://tv.example/1')).toEqual(header);
  });

  it('reads tvg-id, tvg-name, tvg-url and tvg-shift per entry, in any case and order', () => {
    const list = [
      '#EXTINF:-1 TVG-SHIFT="1" tvg-name="BBC One HD" tvg-url="http://g.example/uk.xml" tvg-id=" bbc1.uk " tvg-logo="l.png",BBC 1',
      'http://tv.example/1',
      '#EXTINF:-1 tvg-id="" tvg-shift="x",Other',
      'http://tv.example/2',
    ].join('\n');
    expect(parseM3u(list)).toEqual([
      {
        name: 'BBC 1',
        url: 'http://tv.example/1',
        logo: 'l.png',
        group: undefined,
        tvgId: 'bbc1.uk',
        tvgName: 'BBC One HD',
        tvgUrl: 'http://g.example/uk.xml',
        tvgShift: 1,
      },
      { name: 'Other', url: 'http://tv.example/2', logo: undefined, group: undefined },
    ]);
  });
});
