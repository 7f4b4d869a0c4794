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

/** The host's name for why mpv gave up on a stream (its "kind"), as the text key the player shows. */
const FAILURE_KEYS = {
  refused: 'play_fail_refused',
  not_found: 'play_fail_not_found',
  server: 'play_fail_server',
  http: 'play_fail_http',
  timeout: 'play_fail_timeout',
  format: 'play_fail_format',
  no_video: 'play_fail_no_video',
} as const;

export type FailureKey = (typeof FAILURE_KEYS)[keyof typeof FAILURE_KEYS];

/** Text key for a failure kind the host reported, or null for one it could not name. */
export function failureKey(kind: unknown): FailureKey | null {
  return typeof kind === 'string' && Object.prototype.hasOwnProperty.call(FAILURE_KEYS, kind)
    ? FAILURE_KEYS[kind as keyof typeof FAILURE_KEYS]
    : null;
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
