// One stream of events for every engine: the page's video element (native, hls.js, mpegts.js),
// mpv in the desktop host, and the Samsung player all report in these terms, so the playback
// session handles one shape and never reads an engine's own.

import { mpvNative } from '../platform/bridge';

export type EngineEvent =
  /** mpv opened the stream (a pending seek can be made now). */
  | { type: 'loaded' }
  /** The video element shows pictures. */
  | { type: 'playing' }
  /** Playback moved on (the video element's time update). */
  | { type: 'progress' }
  /** Duration and tracks are known (the video element's metadata). */
  | { type: 'metadata' }
  | { type: 'paused'; paused: boolean }
  | { type: 'ended' }
  /** `kind` is the host's name for why mpv gave up (refused, not_found, ...), when it knows. */
  | { type: 'error'; text: string; kind?: string }
  /** mpv plays the sound but this machine shows no picture; `text` says why. */
  | { type: 'novideo'; text: string }
  /** The pointer moved over mpv's window (which covers the page). */
  | { type: 'activity' }
  /** A right click on mpv's window: Back, as over the page. */
  | { type: 'back' };

export type EngineListener = (e: EngineEvent) => void;

/** The host's mpv event as an engine event; null for what the player does not act on. */
export function normaliseHostEvent(raw: unknown): EngineEvent | null {
  if (!raw || typeof raw !== 'object') return null;
  const e = raw as { type?: unknown; text?: unknown; kind?: unknown };
  const text = typeof e.text === 'string' ? e.text : '';
  switch (e.type) {
    case 'loaded':
    case 'ended':
    case 'activity':
    case 'back':
      return { type: e.type };
    case 'error':
      return typeof e.kind === 'string' && e.kind ? { type: 'error', text, kind: e.kind } : { type: 'error', text };
    case 'novideo':
      return { type: 'novideo', text };
    default:
      return null;
  }
}

/** Listens to mpv's events in the desktop host; a page without the host gets a no-op. */
export function hostPlayerEvents(emit: EngineListener): () => void {
  try {
    const m = mpvNative();
    const subscribe = m?.onEvent;
    if (typeof subscribe !== 'function') return () => {};
    const off = (subscribe as (cb: (e: unknown) => void) => unknown).call(m, (raw: unknown) => {
      const e = normaliseHostEvent(raw);
      if (e) emit(e);
    });
    return () => {
      try {
        if (typeof off === 'function') (off as () => void)();
      } catch {
        // The host is going away with the page.
      }
    };
  } catch {
    return () => {};
  }
}

/** Listens to the page's one video element. */
export function videoElementEvents(v: HTMLVideoElement, emit: EngineListener): () => void {
  const handlers: [string, () => void][] = [
    ['playing', () => emit({ type: 'playing' })],
    ['timeupdate', () => emit({ type: 'progress' })],
    ['pause', () => emit({ type: 'paused', paused: true })],
    ['play', () => emit({ type: 'paused', paused: false })],
    ['ended', () => emit({ type: 'ended' })],
    ['loadedmetadata', () => emit({ type: 'metadata' })],
  ];
  for (const [name, h] of handlers) v.addEventListener(name, h);
  return () => {
    for (const [name, h] of handlers) v.removeEventListener(name, h);
  };
}
