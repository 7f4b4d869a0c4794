import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { EpgEntry } from '../../core/epg';
import {
  CHANNEL_COL_PX,
  axisLabels,
  elapsedShare,
  nowLineLeft,
  programmeCells,
  rowsAfterFocus,
  rowsAfterScroll,
  scrollToShow,
  timelineStart,
  navigableRows,
} from './layout';

// Local clock texts depend on the zone: this file runs in one that changes to summer time.
const zoneBefore = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Europe/Bucharest';
});
afterAll(() => {
  process.env.TZ = zoneBefore;
});

const at = (iso: string) => Date.parse(iso) / 1000;
const prog = (start: number, stop: number, title = 'p'): EpgEntry => ({ start, stop, title });

describe('programme cells', () => {
  const S = at('2026-03-10T16:00:00Z');
  it.each([
    [
      'starting before the window, drawn from the left edge',
      prog(S - 3600, S + 1800),
      { left: 0, width: 30 * 8 - 6, firstMin: 0, lastMin: 30 },
    ],
    [
      'running past the 12-hour window, cut at its end',
      prog(S + 700 * 60, S + 800 * 60),
      { left: 700 * 8, width: 20 * 8 - 6, firstMin: 700, lastMin: 720 },
    ],
    ['covering the whole window', prog(S - 60, S + 13 * 3600), { left: 0, width: 5760 - 6, firstMin: 0, lastMin: 720 }],
    ['starting exactly at the window start', prog(S, S + 45 * 60), { left: 0, width: 45 * 8 - 6, firstMin: 0, lastMin: 45 }],
    [
      'ending exactly at the window end',
      prog(S + 690 * 60, S + 720 * 60),
      { left: 690 * 8, width: 30 * 8 - 6, firstMin: 690, lastMin: 720 },
    ],
    ['with seconds, cut down to whole minutes', prog(S + 90, S + 330), { left: 8, width: 4 * 8 - 6, firstMin: 1, lastMin: 5 }],
  ])('a programme %s', (_c, p, expected) => {
    const [cell] = programmeCells([p], S);
    expect(cell).toMatchObject(expected);
  });

  it.each([
    ['ending exactly at the window start', prog(S - 1800, S)],
    ['starting exactly at the window end', prog(S + 720 * 60, S + 750 * 60)],
    ['entirely before the window', prog(S - 7200, S - 3600)],
    ['entirely after the window', prog(S + 800 * 60, S + 900 * 60)],
    ['shorter than a minute inside one minute', prog(S + 600, S + 630)],
  ])('a programme %s is skipped', (_c, p) => {
    expect(programmeCells([p], S)).toEqual([]);
  });

  it('keeps the order of the list and skips only what falls outside', () => {
    const list = [prog(S - 7200, S - 3600, 'a'), prog(S - 600, S + 600, 'b'), prog(S + 600, S + 2400, 'c')];
    expect(programmeCells(list, S).map((c) => c.entry.title)).toEqual(['b', 'c']);
  });
});

describe('the time window and its axis', () => {
  it.each([
    ['2026-03-10T19:29:59+02:00', '2026-03-10T19:00:00+02:00'],
    ['2026-03-10T19:30:00+02:00', '2026-03-10T19:30:00+02:00'],
    ['2026-03-10T19:59:00+02:00', '2026-03-10T19:30:00+02:00'],
  ])('opening at %s starts the window at %s', (now, expected) => {
    expect(timelineStart(Date.parse(now))).toBe(at(expected));
  });

  it('starts on a local half hour in a zone whose offset is not a whole hour', () => {
    process.env.TZ = 'Asia/Kathmandu';
    try {
      const start = timelineStart(Date.parse('2026-03-10T12:00:00Z'));
      // 12:00 UTC is 17:45 in Kathmandu (UTC+5:45): the window starts at 17:30 there.
      expect(start).toBe(at('2026-03-10T17:30:00+05:45'));
      expect(axisLabels(start)[0].text).toBe('17:30');
    } finally {
      process.env.TZ = 'Europe/Bucharest';
    }
  });

  it('labels every 30 minutes across midnight', () => {
    const labels = axisLabels(at('2026-03-10T23:00:00+02:00'));
    expect(labels).toHaveLength(24);
    expect(labels.slice(0, 5)).toEqual([
      { left: 0, text: '23:00' },
      { left: 240, text: '23:30' },
      { left: 480, text: '00:00' },
      { left: 720, text: '00:30' },
      { left: 960, text: '01:00' },
    ]);
    expect(labels[23]).toEqual({ left: 23 * 240, text: '10:30' });
  });

  it('shows the local clock through the change to summer time, where 03:00 to 04:00 does not exist', () => {
    expect(new Date(at('2026-03-29T00:00:00+02:00') * 1000).getTimezoneOffset()).toBe(-120);
    const texts = axisLabels(at('2026-03-29T00:00:00+02:00')).map((l) => l.text);
    expect(texts.slice(0, 8)).toEqual(['00:00', '00:30', '01:00', '01:30', '02:00', '02:30', '04:00', '04:30']);
  });

  it('shows 03:00 to 04:00 twice on the change back to winter time', () => {
    const texts = axisLabels(at('2026-10-25T02:00:00+03:00')).map((l) => l.text);
    expect(texts.slice(0, 7)).toEqual(['02:00', '02:30', '03:00', '03:30', '03:00', '03:30', '04:00']);
  });

  it('puts the now line after the channel column, at the window start when the clock lags', () => {
    const S = at('2026-03-10T19:00:00+02:00');
    expect(nowLineLeft(S + 17 * 60 + 30, S)).toBe(CHANNEL_COL_PX + 17.5 * 8);
    expect(nowLineLeft(S - 300, S)).toBe(CHANNEL_COL_PX);
  });

  it('measures the elapsed share of a programme within 0 and 1', () => {
    expect(elapsedShare(prog(100, 200), 125)).toBe(0.25);
    expect(elapsedShare(prog(100, 200), 50)).toBe(0);
    expect(elapsedShare(prog(100, 200), 250)).toBe(1);
  });
});

describe('drawn rows', () => {
  it.each([
    ['a channel far from the limit', 40, 10, 500, 40],
    ['the ninth-last drawn channel', 40, 31, 500, 40],
    ['the eighth-last drawn channel', 40, 32, 500, 80],
    ['the last drawn channel', 40, 39, 500, 80],
    ['near the end of a short list', 40, 35, 50, 50],
    ['every row already drawn', 50, 49, 50, 50],
  ])('focus on %s', (_c, limit, index, total, expected) => {
    expect(rowsAfterFocus(limit, index, total)).toBe(expected);
  });

  it.each([
    ['with more than a visible height below', 0, 800, 3840, 40],
    ['with exactly one visible height below', 2240, 800, 3840, 80],
    ['at the very end', 3040, 800, 3840, 80],
  ])('scrolling %s', (_c, top, height, scrollHeight, expected) => {
    expect(rowsAfterScroll(40, 500, top, height, scrollHeight)).toBe(expected);
  });
});

describe('scrolling to the focused cell', () => {
  const view = { width: 1728, height: 900 };
  it('scrolls up so a cell under the time header comes below it', () => {
    expect(scrollToShow({ left: 0, top: 500 }, view, { left: 360, top: 520, width: 200, height: 96 }, false)).toEqual({
      left: 0,
      top: 476,
    });
  });
  it('scrolls down just enough for a cell below the view', () => {
    expect(scrollToShow({ left: 0, top: 0 }, view, { left: 360, top: 960, width: 200, height: 96 }, false)).toEqual({ left: 0, top: 156 });
  });
  it('scrolls left so a programme hidden under the channel column comes right of it', () => {
    expect(scrollToShow({ left: 2000, top: 0 }, view, { left: 2100, top: 44, width: 200, height: 96 }, false)).toEqual({
      left: 1740,
      top: 0,
    });
  });
  it('scrolls right just enough for a programme past the right edge', () => {
    expect(scrollToShow({ left: 0, top: 0 }, view, { left: 1800, top: 44, width: 300, height: 96 }, false)).toEqual({ left: 372, top: 0 });
  });
  it('shows the start of a programme wider than the room', () => {
    expect(scrollToShow({ left: 0, top: 0 }, view, { left: 1800, top: 44, width: 4000, height: 96 }, false)).toEqual({
      left: 1440,
      top: 0,
    });
  });
  it('leaves the horizontal offset alone for a channel cell and never scrolls past zero', () => {
    expect(scrollToShow({ left: 3000, top: 10 }, view, { left: 0, top: 44, width: 360, height: 96 }, true)).toEqual({ left: 3000, top: 0 });
  });
  it('does not move for a cell already clear of header and column', () => {
    expect(scrollToShow({ left: 100, top: 100 }, view, { left: 600, top: 300, width: 300, height: 96 }, false)).toEqual({
      left: 100,
      top: 100,
    });
  });
});

describe('navigable rows', () => {
  it.each([
    ['at the top', 0, { first: 0, last: 19 }],
    ['three rows down, the band not yet moved', 44 + 3 * 96, { first: 0, last: 19 }],
    ['four rows down, the band moved by a step', 44 + 4 * 96, { first: 0, last: 23 }],
    ['forty rows down', 44 + 40 * 96, { first: 36, last: 59 }],
  ])('%s', (_c, top, expected) => {
    expect(navigableRows(top, 900)).toEqual(expected);
  });

  it('always covers the rows in view with at least a step either side', () => {
    for (let top = 0; top < 96 * 300; top += 37) {
      const { first, last } = navigableRows(top, 900);
      const firstVisible = Math.floor((top - 44) / 96);
      const lastVisible = Math.floor((top + 900) / 96);
      expect(first).toBeLessThanOrEqual(Math.max(0, firstVisible - 4));
      expect(last).toBeGreaterThanOrEqual(lastVisible + 4);
    }
  });
});
