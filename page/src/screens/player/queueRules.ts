// Stepping through a queue, the end of an item and the next-episode countdown.

/** Past this many seconds into an item, "previous" restarts it instead of stepping back. */
export const RESTART_AFTER_SEC = 3;
export const COUNTDOWN_SEC = 15;

export type StepBack = { kind: 'restart' } | { kind: 'go'; index: number } | { kind: 'none' };

/** "Previous" in a VOD queue. */
export function vodStepBack(index: number, positionSec: number): StepBack {
  if (positionSec > RESTART_AFTER_SEC) return { kind: 'restart' };
  if (index > 0) return { kind: 'go', index: index - 1 };
  return { kind: 'none' };
}

/** The item `delta` steps away, kept inside the queue. */
export function clampStep(index: number, delta: number, length: number): number {
  if (length <= 0) return 0;
  return Math.min(length - 1, Math.max(0, index + delta));
}

export interface CountdownInput {
  hasQueue: boolean;
  dismissed: boolean;
  hasNext: boolean;
  positionSec: number;
  durationSec: number;
}

/** Seconds shown by the next-episode countdown, or null while it is not showing. */
export function countdownSeconds(c: CountdownInput): number | null {
  if (!c.hasQueue || c.dismissed || !c.hasNext || !(c.durationSec > 0)) return null;
  const left = c.durationSec - c.positionSec;
  if (!(left >= 0 && left <= COUNTDOWN_SEC)) return null;
  return Math.ceil(left);
}

/** What the end of an item does: live streams never end by design, so an end is an error. */
export type EndAction = { kind: 'error' } | { kind: 'next'; index: number } | { kind: 'stay' };

export function endAction(live: boolean, index: number, length: number, dismissed: boolean): EndAction {
  if (live) return { kind: 'error' };
  if (length > 0 && index + 1 < length && !dismissed) return { kind: 'next', index: index + 1 };
  return { kind: 'stay' };
}
