// Paging rules of the poster grid: 7 posters a row, 105 drawn at first, more as focus or scrolling
// nears the end, and the three-row jumps of the channel keys.

export const GRID_COLUMNS = 7;
export const GRID_PAGE = 105;
/** A focused poster this close to the drawn limit draws the next page. */
export const GRID_NEAR = 28;
/** The channel keys move this many posters (three rows). */
export const GRID_JUMP = 21;

/** The drawn limit after the poster at `focused` takes focus. */
export function gridLimitAfterFocus(limit: number, focused: number, total: number): number {
  if (limit >= total || focused < limit - GRID_NEAR) return limit;
  return Math.min(total, limit + GRID_PAGE);
}

/** The drawn limit after scrolling left at most one visible height below the view. */
export function gridLimitAfterScroll(limit: number, total: number): number {
  return limit >= total ? limit : Math.min(total, limit + GRID_PAGE);
}

/** Where a channel key lands from `from` (delta of +1 or -1 jumps), clamped to the list. */
export function gridJumpTarget(from: number, delta: number, total: number): number {
  if (total <= 0) return -1;
  return Math.max(0, Math.min(total - 1, from + delta * GRID_JUMP));
}

/** The drawn limit that holds a jump target: beyond the limit it grows to the target + 105. */
export function gridLimitForTarget(limit: number, target: number, total: number): number {
  if (target < limit) return limit;
  return Math.min(total, target + GRID_PAGE);
}

/** The scroll offset that holds a box `margin` px inside its scroller's visible box (or the current one). */
export function scrollToHold(scrollTop: number, viewHeight: number, itemTop: number, itemHeight: number, margin = 30): number {
  if (itemTop - margin < scrollTop) return Math.max(0, itemTop - margin);
  if (itemTop + itemHeight + margin > scrollTop + viewHeight) return itemTop + itemHeight + margin - viewHeight;
  return scrollTop;
}

/** The next value of the sort preference: default → az → za → latest → rating → default. */
export function nextVodSort(current: string): 'default' | 'az' | 'za' | 'latest' | 'rating' {
  const order = ['default', 'az', 'za', 'latest', 'rating'] as const;
  const i = (order as readonly string[]).indexOf(current);
  return order[(i + 1) % order.length];
}
