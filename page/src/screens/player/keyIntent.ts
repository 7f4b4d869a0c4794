// What a key does in the full-window player, decided from the key's action and what the player
// shows; the screen carries the intent out. Dialogs (options menu, track picker, channel strip)
// take their own keys through the focus navigator, so the player leaves those alone.

import type { KeyAction } from '../../nav';

export interface KeyContext {
  live: boolean;
  hasQueue: boolean;
  /** The track picker, the options menu or the channel strip is open. */
  picker: boolean;
  menuOpen: boolean;
  stripOpen: boolean;
  /** The VOD bar or the live band shows. */
  controls: boolean;
  /** The next-episode countdown shows. */
  countdown: boolean;
  /** The item has a known duration (films, episodes, catch-up). */
  hasDuration: boolean;
  /** The focus is on a button of the player's layer (Retry, Back), which Enter presses by itself. */
  onLayerButton: boolean;
  /** The digit of the key, when it is one. */
  digit: string | null;
  /** The live channel can be recorded here (the desktop host records). */
  canRecord?: boolean;
}

export type KeyIntent =
  /** Not the player's key: the focus navigator or a dialog may act on it. */
  | { kind: 'none' }
  /** The player's key, with nothing to do now (a seek on a live stream, arrows over a film). */
  | { kind: 'swallow' }
  | { kind: 'leave' }
  | { kind: 'digit'; digit: string }
  | { kind: 'toggleInfo' }
  | { kind: 'openMenu' }
  | { kind: 'closeMenu' }
  | { kind: 'openStrip' }
  | { kind: 'togglePause' }
  | { kind: 'play' }
  | { kind: 'pause' }
  | { kind: 'seekBy'; seconds: number }
  | { kind: 'seekTo'; seconds: number }
  | { kind: 'picker'; type: 'AUDIO' | 'TEXT' }
  | { kind: 'next' }
  | { kind: 'previous' }
  | { kind: 'liveStep'; delta: number }
  /** Starts or stops recording the live channel. */
  | { kind: 'toggleRecord' };

const SEEKS: Partial<Record<KeyAction, number>> = { forward: 15, rewind: -5, right: 10, left: -10 };
const NONE: KeyIntent = { kind: 'none' };
const SWALLOW: KeyIntent = { kind: 'swallow' };

export function playerKeyIntent(action: KeyAction, c: KeyContext): KeyIntent {
  if (action === 'stop') return { kind: 'leave' };
  if (c.picker) return NONE;
  if (c.menuOpen) return action === 'menu' || action === 'blue' ? { kind: 'closeMenu' } : NONE;
  if (c.stripOpen) return NONE;

  if (action === 'unknown' && c.digit !== null && c.hasQueue) return { kind: 'digit', digit: c.digit };
  if (action === 'info') return { kind: 'toggleInfo' };
  if (action === 'menu' || action === 'blue') return { kind: 'openMenu' };
  if (action === 'enter' && c.onLayerButton) return NONE;
  // The red key (R on a keyboard) records the live channel where the host can record.
  if (action === 'red') return c.live && c.canRecord ? { kind: 'toggleRecord' } : NONE;

  if (!c.live) {
    if (action === 'enter' && !c.controls && c.countdown) return { kind: 'next' };
    if (action === 'enter' || action === 'left' || action === 'right' || action === 'up' || action === 'down') {
      // Over a film the arrows and Enter belong to the bar; with the bar hidden they only bring it up.
      return c.controls ? NONE : SWALLOW;
    }
    if (action === 'channelup') return { kind: 'previous' };
    if (action === 'channeldown') return { kind: 'next' };
  }
  if (action === 'playpause' || (action === 'enter' && c.live)) {
    if (c.live && c.hasQueue) return { kind: 'openStrip' };
    return c.hasDuration ? { kind: 'togglePause' } : SWALLOW;
  }
  if (action === 'play') return { kind: 'play' };
  if (action === 'pause') return c.hasDuration ? { kind: 'pause' } : SWALLOW;
  const by = SEEKS[action];
  if (by !== undefined) return c.hasDuration ? { kind: 'seekBy', seconds: by } : SWALLOW;
  if (action === 'green' || action === 'yellow') return { kind: 'picker', type: action === 'green' ? 'AUDIO' : 'TEXT' };
  if (c.live && (action === 'up' || action === 'channelup')) return { kind: 'liveStep', delta: -1 };
  if (c.live && (action === 'down' || action === 'channeldown')) return { kind: 'liveStep', delta: 1 };
  return NONE;
}

/** A control of the desktop's media player interface (MPRIS), as the host passes it on. */
export interface MediaControlInput {
  action: string;
  seconds?: number;
}

const MEDIA_KEYS: Partial<Record<string, KeyAction>> = { next: 'channeldown', previous: 'channelup', stop: 'stop' };

/**
 * What a desktop media control does: next, previous and stop are the channel and stop keys, so they
 * do what those keys do. Play and pause act on the stream itself, live or not (the remote's
 * play/pause key opens the channel strip over a live channel, a media panel means the stream).
 */
export function mediaControlIntent(control: MediaControlInput, c: KeyContext): KeyIntent {
  const key = MEDIA_KEYS[control.action];
  if (key) return playerKeyIntent(key, { ...c, digit: null });
  if (control.action === 'play') return { kind: 'play' };
  if (control.action === 'pause') return { kind: 'pause' };
  if (control.action === 'playpause') return { kind: 'togglePause' };
  const seconds = control.seconds;
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || !c.hasDuration) return SWALLOW;
  if (control.action === 'seek') return { kind: 'seekBy', seconds };
  if (control.action === 'position') return { kind: 'seekTo', seconds: Math.max(0, seconds) };
  return NONE;
}
