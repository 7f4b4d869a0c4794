import { describe, expect, it } from 'vitest';
import { fillCatchupTemplate, m3uCatchupUrl, m3uChannels, parseM3u, readCatchup, type M3uCatchup } from '../../src/core/m3u';

// A programme of 14 Dec 2026 19:30–20:15 UTC, watched at 21:00.
const START = Date.UTC(2026, 11, 14, 19, 30) / 1000;
const STOP = START + 45 * 60;
const NOW = START + 90 * 60;

describe('catch-up addresses of plain-list channels', () => {
  it.each<[string, string, M3uCatchup, string | null]>([
    [
      'default with {utc} and {duration}',
      'http://tv.example/live/7.m3u8',
      { kind: 'default', source: 'http://arch.example/7/{utc}/{duration}.m3u8' },
      `http://arch.example/7/${START}/2700.m3u8`,
    ],
    [
      'default with date parts and minutes',
      'http://tv.example/live/7.ts',
      { kind: 'default', source: 'http://panel.example/timeshift/u/p/{duration:60}/{Y}-{m}-{d}:{H}-{M}/7.ts' },
      'http://panel.example/timeshift/u/p/45/2026-12-14:19-30/7.ts',
    ],
    [
      'append with ${start}, ${end} and {offset}',
      'http://tv.example/live/7.m3u8?token=a',
      { kind: 'append', source: '&start=${start}&end=${end}&back={offset:60}' },
      `http://tv.example/live/7.m3u8?token=a&start=${START}&end=${STOP}&back=90`,
    ],
    ['shift', 'http://tv.example/live/7.m3u8', { kind: 'shift' }, `http://tv.example/live/7.m3u8?utc=${START}&lutc=${NOW}`],
    ['shift after a query', 'http://tv.example/7.m3u8?k=1', { kind: 'shift' }, `http://tv.example/7.m3u8?k=1&utc=${START}&lutc=${NOW}`],
    [
      'flussonic HLS',
      'http://fs.example/ch7/index.m3u8?token=t',
      { kind: 'flussonic' },
      `http://fs.example/ch7/index-${START}-2700.m3u8?token=t`,
    ],
    [
      'flussonic MPEG-TS',
      'http://fs.example/ch7/mpegts?token=t',
      { kind: 'fs' },
      `http://fs.example/ch7/timeshift_abs-${START}.ts?token=t`,
    ],
    [
      'xc',
      'http://panel.example:8080/live/user/pass/123.ts',
      { kind: 'xc' },
      'http://panel.example:8080/timeshift/user/pass/45/2026-12-14:19-30/123.ts',
    ],
    [
      'a formatted start',
      'http://tv.example/7',
      { kind: 'default', source: 'http://arch.example/7?from={utc:YmdHMS}' },
      'http://arch.example/7?from=20261214193000',
    ],
    ['older than the days kept', 'http://tv.example/7.m3u8', { kind: 'shift', days: 0.01 }, null],
    ['an xc channel address that is not one', 'http://tv.example/7.m3u8', { kind: 'xc' }, null],
  ])('%s', (_name, url, catchup, expected) => {
    expect(m3uCatchupUrl(url, catchup, START, STOP, NOW)).toBe(expected);
  });

  it('makes no address for a programme that has not started', () => {
    expect(m3uCatchupUrl('http://tv.example/7', { kind: 'shift' }, NOW + 60, NOW + 600, NOW)).toBeNull();
  });

  it('leaves placeholders it does not know as they are', () => {
    expect(fillCatchupTemplate('{utc}/{channel}/${x}', START, STOP, NOW)).toBe(`${START}/{channel}/\${x}`);
  });

  it.each([
    [undefined, 'http://a/{utc}', undefined, { kind: 'default', source: 'http://a/{utc}' }],
    ['Append', '?s={utc}', '3', { kind: 'append', source: '?s={utc}', days: 3 }],
    ['append', undefined, undefined, undefined],
    ['vod', undefined, '2', undefined],
    ['', undefined, '2', undefined],
  ])('reads catchup=%j catchup-source=%j catchup-days=%j', (kind, source, days, expected) => {
    expect(readCatchup(kind, source, days)).toEqual(expected);
  });

  it('reads the attributes from #EXTINF lines and marks the channels', () => {
    const list = [
      '#EXTM3U',
      '#EXTINF:-1 tvg-id="a" catchup="shift" catchup-days="5",Shifted',
      'http://tv.example/1.m3u8',
      '#EXTINF:-1 catchup-type="default" catchup-source="http://arch.example/{utc}.ts",Templated',
      'http://tv.example/2.ts',
      '#EXTINF:-1 tvg-catchup="shift",Not an attribute of ours',
      'http://tv.example/3.ts',
    ].join('\n');
    const { channels } = m3uChannels(parseM3u(list));
    expect(channels.map((c) => [c.name, c.catchup, c.arhiva])).toEqual([
      ['Shifted', { kind: 'shift', days: 5 }, true],
      ['Templated', { kind: 'default', source: 'http://arch.example/{utc}.ts' }, true],
      ['Not an attribute of ours', undefined, undefined],
    ]);
  });
});
