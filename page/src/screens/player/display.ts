// What the player's status layers show, and the time texts of the VOD bar.

import type { StallState } from '../../playback/types';

export interface StatusInput {
  spinner: boolean;
  stall: StallState;
  error: string;
  offline: boolean;
}

export interface StatusView {
  /** Text key of the loading line, or null when the spinner is hidden. */
  loading: 'loading' | 'still_connecting' | null;
  /** The error layer, or null; `hint` is either a text key (`hintKey`) or the engine's own text. */
  error: { titleKey: 'stream_stalled' | 'playback_error'; hintKey?: string; hint?: string } | null;
  offline: boolean;
}

export function statusView(s: StatusInput): StatusView {
  const dead = s.stall === 'mort';
  const hasError = s.error !== '';
  let loading: StatusView['loading'] = null;
  if ((s.spinner || s.stall === 'asteapta') && !hasError && !dead) {
    loading = s.stall === 'asteapta' ? 'still_connecting' : 'loading';
  }
  let error: StatusView['error'] = null;
  if ((hasError || dead) && !s.offline) {
    if (dead && !hasError) error = { titleKey: 'stream_stalled', hintKey: 'stream_stalled_hint' };
    else if (s.error.trim() === '' || s.error.trim().toLowerCase() === 'playback error') {
      error = { titleKey: 'playback_error', hintKey: 'playback_error_hint' };
    } else error = { titleKey: 'playback_error', hint: s.error };
  }
  return { loading, error, offline: s.offline };
}

const pad2 = (n: number) => (n < 10 ? '0' : '') + n;

/** H:MM:SS when there are hours, else MM:SS. */
export function formatTime(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}

/** One Left/Right step of the progress slider, in seconds. */
export function sliderStep(durationSec: number): number {
  return Math.max(10, durationSec / 20);
}

export function clampPosition(seconds: number, durationSec: number): number {
  return Math.min(Math.max(0, seconds), Math.max(0, durationSec));
}
