import { closestCentreXIndex, nearestIndex, sidewaysFallbackIndex, type Box } from './geometry';

const b = (left: number, top: number, w = 200, h = 80): Box => ({ left, top, right: left + w, bottom: top + h });

describe('nearestIndex', () => {
  const cur = b(400, 400);
  const cases: [string, Box[], 'left' | 'up' | 'right' | 'down', number][] = [
    ['a tie keeps the earlier candidate', [b(700, 360), b(700, 440)], 'right', 0],
    ['a tie keeps the earlier candidate whichever side it is on', [b(700, 440), b(700, 360)], 'right', 0],
    ['the same row beats a closer diagonal', [b(640, 460), b(800, 400)], 'right', 1],
    ['a box sharing no cross axis never qualifies', [b(700, 600)], 'right', -1],
    ['a 1 px shared edge does not count as overlap', [b(700, 479)], 'right', -1],
    ['a centre moved by 2 px or less is not a move', [b(400, 398)], 'up', -1],
    ['up takes the closest above', [b(400, 100), b(400, 250), b(400, 600)], 'up', 1],
    ['left ignores boxes to the right', [b(700, 400), b(100, 400)], 'left', 1],
  ];
  it.each(cases)('%s', (_n, cands, dir, want) => {
    expect(nearestIndex(cur, cands, dir)).toBe(want);
  });
});

describe('sidewaysFallbackIndex', () => {
  const cur = b(1000, 400);
  it('prefers a box in the same rows, then the smaller gap', () => {
    expect(sidewaysFallbackIndex(cur, [b(100, 900), b(100, 380), b(500, 380)], 'left')).toBe(2);
  });
  it('weighs vertical distance three times the gap', () => {
    // 100 px off vertically costs 300; a same-row box 290 px away wins over it.
    expect(sidewaysFallbackIndex(cur, [b(700, 580), b(510, 400)], 'left')).toBe(1);
  });
  it('refuses a box behind the current one by more than 2 px', () => {
    expect(sidewaysFallbackIndex(cur, [b(1100, 900)], 'right')).toBe(-1);
  });
});

describe('closestCentreXIndex', () => {
  it('keeps the first of two equally close boxes', () => {
    expect(closestCentreXIndex(b(500, 0), [b(400, 0), b(600, 0), b(1200, 0)])).toBe(0);
  });
});
