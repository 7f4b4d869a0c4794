import { describe, expect, it } from 'vitest';
import { nowAndNext, type EpgEntry } from './epg';

// The guide's "now" and "next" are worked out from the clock each time they are drawn, so a clock
// set an hour forward or back shows the programmes of that hour, with nothing kept from before.

const T0 = Date.parse('2026-03-29T18:00:00Z') / 1000;
const H = 3600;
const hourly: EpgEntry[] = [0, 1, 2, 3].map((i) => ({ start: T0 + i * H, stop: T0 + (i + 1) * H, title: `P${i}` }));

describe('now and next across a clock jump', () => {
  it.each([
    ['before the jump', T0 + 1.5 * H, 'P1', ['P2', 'P3'], 0.5],
    ['an hour forward', T0 + 2.5 * H, 'P2', ['P3'], 0.5],
    ['back again', T0 + 1.5 * H, 'P1', ['P2', 'P3'], 0.5],
    ['an hour back from the first programme', T0 - 0.5 * H, undefined, ['P0', 'P1', 'P2', 'P3'], 0],
    ['past the last programme', T0 + 4.5 * H, undefined, [], 0],
  ])('%s', (_when, now, current, next, progress) => {
    const nn = nowAndNext(hourly, now);
    expect(nn.acum?.title).toBe(current);
    expect(nn.urmeaza.map((e) => e.title)).toEqual(next);
    expect(nn.progres).toBe(progress);
  });
});
