// Pure box arithmetic behind every directional move. Nothing here touches the DOM, so the scoring
// rules can be checked with plain rectangles.

import type { Direction } from './keys';

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

const centreX = (b: Box) => (b.left + b.right) / 2;
const centreY = (b: Box) => (b.top + b.bottom) / 2;

const horizontal = (d: Direction) => d === 'left' || d === 'right';

/** The candidate must share some of the cross axis with the current box (1 px of slack). */
export function overlapsCrossAxis(cur: Box, cand: Box, dir: Direction): boolean {
  return horizontal(dir) ? cur.top < cand.bottom - 1 && cand.top < cur.bottom - 1 : cur.left < cand.right - 1 && cand.left < cur.right - 1;
}

/**
 * Score of a candidate in a direction, or null when it does not lie that way. Centres must move at
 * least 2 px in the direction; the score is the distance along it plus three times the drift on
 * the cross axis, so staying in the same row or column wins over a diagonal that is closer.
 */
export function directionalScore(cur: Box, cand: Box, dir: Direction): number | null {
  if (!overlapsCrossAxis(cur, cand, dir)) return null;
  const dx = centreX(cand) - centreX(cur);
  const dy = centreY(cand) - centreY(cur);
  switch (dir) {
    case 'left':
      if (!(dx < -2)) return null;
      break;
    case 'right':
      if (!(dx > 2)) return null;
      break;
    case 'up':
      if (!(dy < -2)) return null;
      break;
    case 'down':
      if (!(dy > 2)) return null;
      break;
  }
  return horizontal(dir) ? Math.abs(dx) + 3 * Math.abs(dy) : Math.abs(dy) + 3 * Math.abs(dx);
}

/**
 * Index of the nearest candidate in the direction, -1 when none qualifies. Candidates are given in
 * document order; a tie keeps the earlier one because only a strictly lower score replaces it.
 */
export function nearestIndex(cur: Box, cands: readonly Box[], dir: Direction): number {
  let best = -1;
  let bestScore = Infinity;
  for (let i = 0; i < cands.length; i++) {
    const s = directionalScore(cur, cands[i], dir);
    if (s !== null && s < bestScore) {
      best = i;
      bestScore = s;
    }
  }
  return best;
}

/**
 * Cost of a sideways jump into another panel when nothing lies straight Left or Right: the
 * candidate must not be behind the current box by more than 2 px; rows far apart cost three times
 * their vertical distance, then the horizontal gap counts. -1 when no candidate is acceptable.
 */
export function sidewaysFallbackIndex(cur: Box, cands: readonly Box[], dir: 'left' | 'right'): number {
  let best = -1;
  let bestCost = Infinity;
  for (let i = 0; i < cands.length; i++) {
    const c = cands[i];
    const gap = dir === 'left' ? cur.left - c.right : c.left - cur.right;
    if (gap < -2) continue;
    const vertical = c.bottom < cur.top ? cur.top - c.bottom : c.top > cur.bottom ? c.top - cur.bottom : 0;
    const cost = 3 * vertical + Math.max(0, gap);
    if (cost < bestCost) {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}

/** Index of the box whose horizontal centre is closest to the current one (first on a tie). */
export function closestCentreXIndex(cur: Box, cands: readonly Box[]): number {
  let best = -1;
  let bestDist = Infinity;
  const x = centreX(cur);
  for (let i = 0; i < cands.length; i++) {
    const d = Math.abs(centreX(cands[i]) - x);
    if (d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}
