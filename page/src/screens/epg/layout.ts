// The guide's geometry as plain functions: the time window fixed at opening, the programme cells
// of one row, the time axis, the now line, the drawn-row limit and the scrolling that keeps the
// focused cell clear of the sticky header and channel column.

import { formatClock, type EpgEntry } from '../../core/epg';

export const CHANNEL_COL_PX = 360;
export const ROW_PX = 96;
export const PX_PER_MIN = 8;
export const SLOT_MIN = 30;
export const WINDOW_MIN = 720;
/** Width of the programme area: 12 hours at 8 px a minute. */
export const GRID_PX = WINDOW_MIN * PX_PER_MIN;
export const ROWS_STEP = 40;
/** A focused channel cell this close to the drawn limit draws the next rows. */
export const ROWS_NEAR = 8;
export const NO_EPG_PX = 1300;
export const HEADER_PX = 44;
/** Space left between neighbouring programme cells. */
export const CELL_GAP_PX = 6;

/**
 * The guide's time origin: the local time rounded down to a whole 30-minute boundary, in Unix
 * seconds. Rounded on the local clock, so zones whose offset is not a whole hour still start at
 * :00 or :30.
 */
export function timelineStart(nowMs: number): number {
  const d = new Date(nowMs);
  d.setMinutes(d.getMinutes() < 30 ? 0 : 30, 0, 0);
  return Math.floor(d.getTime() / 1000);
}

export interface ProgrammeCell {
  entry: EpgEntry;
  firstMin: number;
  lastMin: number;
  left: number;
  width: number;
}

/** One cell per programme overlapping the window, cut at both edges, in start order. */
export function programmeCells(entries: readonly EpgEntry[], start: number): ProgrammeCell[] {
  const out: ProgrammeCell[] = [];
  for (const entry of entries) {
    const firstMin = Math.max(0, Math.floor((entry.start - start) / 60));
    const lastMin = Math.min(WINDOW_MIN, Math.floor((entry.stop - start) / 60));
    if (lastMin <= firstMin) continue;
    out.push({ entry, firstMin, lastMin, left: firstMin * PX_PER_MIN, width: (lastMin - firstMin) * PX_PER_MIN - CELL_GAP_PX });
  }
  return out;
}

export interface AxisLabel {
  left: number;
  text: string;
}

/** A label every 30 minutes: the local clock at that moment of the window. */
export function axisLabels(start: number, clock: (epochSeconds: number) => string = formatClock): AxisLabel[] {
  const out: AxisLabel[] = [];
  for (let m = 0; m < WINDOW_MIN; m += SLOT_MIN) out.push({ left: m * PX_PER_MIN, text: clock(start + m * 60) });
  return out;
}

/** Horizontal position of the now line, from the row's left edge (channel column included). */
export function nowLineLeft(now: number, start: number): number {
  return CHANNEL_COL_PX + Math.max(0, (now - start) / 60) * PX_PER_MIN;
}

/** Share of the programme elapsed at `now`, 0 to 1. */
export function elapsedShare(entry: EpgEntry, now: number): number {
  return Math.min(1, Math.max(0, (now - entry.start) / (entry.stop - entry.start)));
}

export function isOnAir(entry: EpgEntry, now: number): boolean {
  return entry.start <= now && now < entry.stop;
}

/** Rows to draw after the channel cell at `index` took focus. */
export function rowsAfterFocus(limit: number, index: number, total: number): number {
  if (index >= limit - ROWS_NEAR && limit < total) return Math.min(total, limit + ROWS_STEP);
  return Math.min(limit, total);
}

/** Rows to draw after a scroll: one more step when at most one visible height remains below. */
export function rowsAfterScroll(limit: number, total: number, scrollTop: number, clientHeight: number, scrollHeight: number): number {
  if (limit < total && scrollHeight - scrollTop - clientHeight <= clientHeight) return Math.min(total, limit + ROWS_STEP);
  return Math.min(limit, total);
}

export interface Scroll {
  left: number;
  top: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The scroll offsets that bring a focused element of the grid into view with its top below the
 * time header and, unless it is a channel cell (which sticks at the left itself), its left edge
 * right of the channel column. `cell` is in the grid's content coordinates. When the element is
 * wider than the room, its start wins.
 */
export function scrollToShow(current: Scroll, view: { width: number; height: number }, cell: Rect, isChannel: boolean): Scroll {
  let { left, top } = current;
  const roomTop = top + HEADER_PX;
  if (cell.top < roomTop) top = cell.top - HEADER_PX;
  else if (cell.top + cell.height > top + view.height) top = Math.min(cell.top - HEADER_PX, cell.top + cell.height - view.height);
  if (!isChannel) {
    if (cell.left < left + CHANNEL_COL_PX) left = cell.left - CHANNEL_COL_PX;
    else if (cell.left + cell.width > left + view.width) left = Math.min(cell.left - CHANNEL_COL_PX, cell.left + cell.width - view.width);
  }
  return { left: Math.max(0, left), top: Math.max(0, top) };
}

/** Rows either side of the view whose cells stay navigable; the band moves in steps of this. */
export const NAV_MARGIN_ROWS = 4;

/**
 * First and last row (inclusive) whose cells take part in navigation for a scroll offset: the
 * rows in view and NAV_MARGIN_ROWS to two steps either side, the start snapped to whole steps so
 * that the band changes once every few rows rather than on every row.
 */
export function navigableRows(scrollTop: number, viewHeight: number): { first: number; last: number } {
  const firstVisible = Math.max(0, Math.floor((scrollTop - HEADER_PX) / ROW_PX));
  const step = Math.floor(firstVisible / NAV_MARGIN_ROWS) * NAV_MARGIN_ROWS;
  const visible = Math.ceil(viewHeight / ROW_PX) + 1;
  return { first: Math.max(0, step - NAV_MARGIN_ROWS), last: step + visible + 2 * NAV_MARGIN_ROWS };
}
