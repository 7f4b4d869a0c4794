// When a film or an episode keeps its place in continue watching. A position in the first seconds
// is not worth resuming, and one in the closing credits means the user has finished the item.

import { removeResume, saveResume } from '../../core/store/resume';
import type { ResumeRecord } from './types';

/** Positions up to here (ms) are not remembered. */
export const RESUME_MIN_MS = 10_000;
/** Past this share of the duration the item counts as watched. */
export const RESUME_WATCHED_FRACTION = 0.95;

export type ResumeAction = 'none' | 'remove' | 'save';

/** What saving does with a position and a duration in milliseconds. */
export function resumeAction(positionMs: number, durationMs: number): ResumeAction {
  if (!Number.isFinite(durationMs) || durationMs <= 0) return 'none';
  if (!Number.isFinite(positionMs)) return 'none';
  if (positionMs < RESUME_MIN_MS || positionMs > durationMs * RESUME_WATCHED_FRACTION) return 'remove';
  return 'save';
}

/** The position (seconds) to continue from, given the stored entry of the item. */
export function resumeSeekSeconds(stored: { positionMs: number } | undefined): number | undefined {
  if (!stored || !Number.isFinite(stored.positionMs) || stored.positionMs <= RESUME_MIN_MS) return undefined;
  return stored.positionMs / 1000;
}

/** Saves or removes the continue-watching entry of an item; position and duration in seconds. */
export function saveResumePosition(record: ResumeRecord | undefined, url: string, positionSec: number, durationSec: number): ResumeAction {
  if (!record) return 'none';
  const positionMs = Math.round(positionSec * 1000);
  const durationMs = Math.round(durationSec * 1000);
  const action = resumeAction(positionMs, durationMs);
  if (action === 'remove') removeResume(record.kind, record.id);
  else if (action === 'save') {
    saveResume({
      kind: record.kind,
      id: record.id,
      name: record.name,
      poster: record.poster,
      ext: record.ext,
      seriesId: record.seriesId,
      catId: record.catId,
      catName: record.catName,
      url,
      positionMs,
      durationMs,
    });
  }
  return action;
}
