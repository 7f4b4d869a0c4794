// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { emptyReport, readXmltv, XmltvError, type XmltvItem, type XmltvReport } from '../../src/core/xmltv/read';
import { parseXmltvTime } from '../../src/core/xmltv/time';

const enc = (s: string) => new TextEncoder().encode(s);

async function* pieces(bytes: Uint8Array, size: number): AsyncGenerator<Uint8Array> {
  for (let i = 0; i < bytes.length; i += size) yield bytes.slice(i, i + size);
}

async function* split(bytes: Uint8Array, at: number): AsyncGenerator<Uint8Array> {
  yield bytes.slice(0, at);
  yield bytes.slice(at);
}

async function read(source: AsyncIterable<Uint8Array>, maxBytes?: number) {
  const report = emptyReport();
  const items: XmltvItem[] = [];
  let error: unknown;
  try {
    for await (const item of readXmltv(source, { report, maxBytes })) items.push(item);
  } catch (err) {
    error = err;
  }
  return { items, report, error };
}

const readText = (doc: string | Uint8Array, size = 64 * 1024) => read(pieces(typeof doc === 'string' ? enc(doc) : doc, size));

const GUIDE = `<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE tv SYSTEM "xmltv.dtd">
<tv generator-info-name="test">
  <!-- channels -->
  <channel id="BBC1.uk">
    <display-name lang="en">BBC One</display-name>
    <display-name lang="cy">BBC Un</display-name>
    <display-name>BBC One</display-name>
    <icon src="http://img.example/bbc1.png" width="100"/>
    <url>http://bbc.example</url>
  </channel>
  <channel id="Tom&amp;Jerry.tv"><display-name>Tom &amp; Jerry &#x263A; &#169;</display-name></channel>
  <programme start="20261214193000 +0100" stop="20261214203000 +0100" channel="BBC1.uk">
    <title lang="en">News &lt;Live&gt;</title>
    <title lang="de">Nachrichten</title>
    <sub-title>Evening</sub-title>
    <desc lang="en"><![CDATA[Headlines & <weather>]]> at 7</desc>
    <category lang="en">News</category>
    <category lang="en">Current affairs</category>
    <category>News</category>
    <episode-num system="xmltv_ns">2.9.0/1</episode-num>
    <episode-num system="onscreen">S03E10</episode-num>
    <icon src="http://img.example/news.png" />
    <credits><actor>Someone</actor></credits>
  </programme>
  <programme start="20261214203000 +0100" channel="Tom&amp;Jerry.tv"><title/><episode-num system="xmltv_ns">.4.</episode-num></programme>
</tv>
`;

const EXPECTED: XmltvItem[] = [
  { kind: 'channel', id: 'BBC1.uk', names: ['BBC One', 'BBC Un'], icon: 'http://img.example/bbc1.png' },
  { kind: 'channel', id: 'Tom&Jerry.tv', names: ['Tom & Jerry ☺ ©'] },
  {
    kind: 'programme',
    channel: 'BBC1.uk',
    start: Date.UTC(2026, 11, 14, 18, 30),
    stop: Date.UTC(2026, 11, 14, 19, 30),
    title: 'News <Live>',
    subTitle: 'Evening',
    desc: 'Headlines & <weather> at 7',
    categories: ['News', 'Current affairs'],
    episode: 'S03E10',
    icon: 'http://img.example/news.png',
  },
  {
    kind: 'programme',
    channel: 'Tom&Jerry.tv',
    start: Date.UTC(2026, 11, 14, 19, 30),
    stop: null,
    title: '',
    categories: [],
    episode: 'E5',
  },
];

describe('reading a guide', () => {
  it('gives channels and programmes with entities, CDATA, several names and titles decoded', async () => {
    const { items, report, error } = await readText(GUIDE);
    expect(error).toBeUndefined();
    expect(items).toEqual(EXPECTED);
    expect(report).toMatchObject({ format: 'xml', encoding: 'utf-8', channels: 2, programmes: 2, problems: 0, truncated: false });
  });

  it('gives the same items whatever byte the input is split at', async () => {
    const bytes = enc(GUIDE.replace('BBC Un', 'BBC Ün — ☺'));
    const whole = await readText(bytes);
    expect(whole.items.length).toBe(4);
    for (let at = 0; at <= bytes.length; at++) {
      const got = await read(split(bytes, at));
      expect(got.items, `split at ${at}`).toEqual(whole.items);
      expect(got.report.problems).toBe(0);
    }
  });

  it('reads gzip and xz by their content, whatever the name, in any piece size', async () => {
    const gz = gzipSync(GUIDE);
    const xz = execFileSync('xz', ['-c', '-6'], { input: GUIDE });
    // Two gzip members one after the other, as some providers concatenate them.
    const half = GUIDE.indexOf('  <programme');
    const twoMembers = Buffer.concat([gzipSync(GUIDE.slice(0, half)), gzipSync(GUIDE.slice(half))]);
    for (const [format, bytes] of [
      ['gzip', gz],
      ['xz', xz],
      ['gzip', twoMembers],
    ] as const) {
      for (const size of [1, 5, 4096]) {
        const { items, report, error } = await read(pieces(new Uint8Array(bytes), size));
        expect(error).toBeUndefined();
        expect(items).toEqual(EXPECTED);
        expect(report.format).toBe(format);
        expect(report.bytesIn).toBe(bytes.length);
        expect(report.bytesXml).toBe(enc(GUIDE).length);
      }
    }
  });

  it('reads ISO-8859-1 when declared, UTF-8 otherwise, and a byte-order mark', async () => {
    const latin = `<?xml version="1.0" encoding="ISO-8859-1"?><tv><channel id="c"><display-name>Télé Zürich</display-name></channel></tv>`;
    const bytes = Uint8Array.from(latin, (ch) => ch.charCodeAt(0));
    expect((await readText(bytes, 3)).items).toEqual([{ kind: 'channel', id: 'c', names: ['Télé Zürich'] }]);
    const bom = enc('\ufeff<tv><channel id="c"><display-name>Télé</display-name></channel></tv>');
    expect((await readText(bom, 2)).items).toEqual([{ kind: 'channel', id: 'c', names: ['Télé'] }]);
    const unknown = await readText('<?xml version="1.0" encoding="x-nonsense"?><tv><channel id="c"/></tv>');
    expect(unknown.items).toEqual([{ kind: 'channel', id: 'c', names: [] }]);
    expect(unknown.report.unknownEncoding).toBe('x-nonsense');
  });

  it('never expands entities a document type defines', async () => {
    const doc = `<?xml version="1.0"?>
<!DOCTYPE tv [ <!ENTITY big "XXXXXXXXXXXXXXXX"> <!ENTITY bigger "&big;&big;&big;&big;"> ]>
<tv><channel id="c"><display-name>&bigger; &gt;</display-name></channel></tv>`;
    const { items } = await readText(doc);
    expect(items).toEqual([{ kind: 'channel', id: 'c', names: ['&bigger; >'] }]);
  });
});

describe('broken guides', () => {
  const programme = (attrs: string, body = '<title>T</title>') => `<programme ${attrs}>${body}</programme>`;
  const ok = programme('start="20260101000000" channel="c"', '<title>Fine</title>');

  it.each([
    ['a programme without start', programme('channel="c"'), 'without a valid start'],
    ['a programme with a start that is not a time', programme('start="2026-01-01 10:00" channel="c"'), 'without a valid start'],
    ['a programme without channel', programme('start="20260101000000"'), 'without a channel'],
    ['a channel without id', '<channel><display-name>X</display-name></channel>', 'without an id'],
    ['mismatched tags', programme('start="20260101000000" channel="c"', '<title>T</desc>'), 'mismatched'],
    ['a programme never closed', '<programme start="20260101000000" channel="c"><title>T</title>', 'without its end tag'],
  ])('%s is skipped, counted, and the next one read', async (_name, broken, problem) => {
    const { items, report, error } = await readText(`<tv>${broken}${ok}</tv>`);
    expect(error).toBeUndefined();
    expect(items.map((i) => (i.kind === 'programme' ? i.title : i.id))).toEqual(['Fine']);
    expect(report.problems).toBe(1);
    expect(report.problemSamples[0]).toContain(problem);
  });

  it.each([
    ['stop before start', 'start="20260101100000" stop="20260101090000"', 'not after its start'],
    ['stop equal to start', 'start="20260101100000" stop="20260101100000"', 'not after its start'],
    ['stop not a time', 'start="20260101100000" stop="soon"', 'not a time'],
  ])('a programme with %s keeps its start and loses its stop', async (_name, attrs, problem) => {
    const { items, report } = await readText(`<tv>${programme(attrs + ' channel="c"')}</tv>`);
    expect(items).toEqual([{ kind: 'programme', channel: 'c', start: Date.UTC(2026, 0, 1, 10), stop: null, title: 'T', categories: [] }]);
    expect(report.problemSamples[0]).toContain(problem);
  });

  it('keeps everything before a truncation and says it was truncated', async () => {
    const full = enc(GUIDE);
    const cut = full.slice(0, GUIDE.indexOf('<sub-title>'));
    const { items, report, error } = await readText(cut);
    expect(error).toBeUndefined();
    expect(items).toEqual(EXPECTED.slice(0, 2));
    expect(report.truncated).toBe(true);
    expect(report.problems).toBe(1);
  });

  it('keeps what was read before gzip data that breaks off, then stops with an error', async () => {
    const gz = gzipSync(GUIDE + '<!--' + randomBytes(100000).toString('hex') + '-->');
    const { items, error } = await read(pieces(new Uint8Array(gz.subarray(0, gz.length >> 1)), 4096));
    expect(error).toBeInstanceOf(XmltvError);
    expect(items).toEqual(EXPECTED);
  });

  it.each([
    ['a guide over the size limit', gzipSync('<tv>' + '<!-- padding -->'.repeat(100000) + '</tv>'), 'larger than'],
    ['a page that is not XML', enc('{"error": "not found"}'), 'not an XML document'],
    ['damaged xz data', Buffer.from([0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00, 1, 2, 3, 4, 5, 6, 7, 8]), 'xz'],
  ])('%s stops with an error', async (_name, bytes, message) => {
    const { error } = await read(pieces(new Uint8Array(bytes), 1000), 1024 * 1024);
    expect(error).toBeInstanceOf(XmltvError);
    expect((error as Error).message).toContain(message);
  });

  it('an empty input gives nothing and no problem', async () => {
    const r: XmltvReport = (await readText('')).report;
    expect(r).toMatchObject({ channels: 0, programmes: 0, problems: 0, truncated: false });
  });
});

describe('XMLTV times', () => {
  it.each([
    ['20261214193000 +0100', Date.UTC(2026, 11, 14, 18, 30)],
    ['20261214193000+0100', Date.UTC(2026, 11, 14, 18, 30)],
    ['20261214193000 +01:00', Date.UTC(2026, 11, 14, 18, 30)],
    ['20261214193000', Date.UTC(2026, 11, 14, 19, 30)],
    ['20261214193000 Z', Date.UTC(2026, 11, 14, 19, 30)],
    ['202612141930', Date.UTC(2026, 11, 14, 19, 30)],
    ['2026121419', Date.UTC(2026, 11, 14, 19)],
    ['20261214', Date.UTC(2026, 11, 14)],
    ['  20261214193000 -0500 ', Date.UTC(2026, 11, 15, 0, 30)],
    // Around midnight: the offset moves the time to the day before or after.
    ['20260101003000 +0200', Date.UTC(2025, 11, 31, 22, 30)],
    ['20251231233000 -0130', Date.UTC(2026, 0, 1, 1, 0)],
    ['20240229120000 +0000', Date.UTC(2024, 1, 29, 12)],
    // The night the clocks go forward in central Europe: the offset changes, the instants follow.
    ['20260329015900 +0100', Date.UTC(2026, 2, 29, 0, 59)],
    ['20260329030000 +0200', Date.UTC(2026, 2, 29, 1, 0)],
    // And back: 02:30 happens twice, told apart by the offset.
    ['20261025023000 +0200', Date.UTC(2026, 9, 25, 0, 30)],
    ['20261025023000 +0100', Date.UTC(2026, 9, 25, 1, 30)],
  ])('%s', (text, expected) => {
    expect(parseXmltvTime(text)).toBe(expected);
  });

  it.each([
    '',
    'tomorrow',
    '2026121',
    '202612141',
    '20261314120000',
    '20260230120000',
    '20250229120000',
    '20261214250000',
    '20261214193000 CET',
    '20261214193000 +2500',
  ])('%j is not a time', (text) => {
    expect(parseXmltvTime(text)).toBeNull();
  });
});
