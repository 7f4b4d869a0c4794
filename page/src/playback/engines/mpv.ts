// mpv in the desktop host. The picture is a native window the host keeps over the video element,
// so the element only marks the place; statistics and position are polled because the handle's
// readers are synchronous while the bridge answers asynchronously.

import { mpvNative, swallow } from '../../platform/bridge';
import { EMPTY_STATS } from '../stats';
import type { PlaybackPosition, PlaybackStats, PlayerHandle } from '../types';

export const MPV_POLL_MS = 500;

type Fn = (...args: unknown[]) => unknown;

/** Calls a bridge member if it exists; a missing member, a throw or a rejection is ignored. */
function call(name: string, ...args: unknown[]): unknown {
  try {
    const m = mpvNative();
    const f = m?.[name];
    if (typeof f !== 'function') return undefined;
    return (f as Fn).apply(m, args);
  } catch {
    return undefined;
  }
}

function fire(name: string, ...args: unknown[]): void {
  swallow(call(name, ...args));
}

function hasMember(name: string): boolean {
  return typeof mpvNative()?.[name] === 'function';
}

/** Reads a polled answer: a promise (or a plain value) handed to `keep` only when it has the right shape. */
function poll<T>(name: string, accept: (v: unknown) => T | undefined, keep: (v: T) => void): void {
  const r = call(name);
  const take = (v: unknown): void => {
    const ok = accept(v);
    if (ok !== undefined) keep(ok);
  };
  if (r && typeof (r as Promise<unknown>).then === 'function') (r as Promise<unknown>).then(take, () => undefined);
  else if (r !== undefined) take(r);
}

function asStats(v: unknown): PlaybackStats | undefined {
  if (!v || typeof v !== 'object') return undefined;
  const o = v as Record<string, unknown>;
  const text = (x: unknown): string => (typeof x === 'string' ? x : '');
  return { resolution: text(o.resolution), bitrate: text(o.bitrate), net: text(o.net) };
}

function asPosition(v: unknown): PlaybackPosition | undefined {
  if (!v || typeof v !== 'object') return undefined;
  const o = v as Record<string, unknown>;
  const num = (x: unknown): number => (typeof x === 'number' && Number.isFinite(x) && x > 0 ? x : 0);
  return { position: num(o.position), duration: num(o.duration) };
}

export function createMpvHandle(video: HTMLVideoElement, url: string): PlayerHandle {
  let stats: PlaybackStats = { ...EMPTY_STATS };
  let position: PlaybackPosition = { position: 0, duration: 0 };
  let isPaused = false;
  let destroyed = false;

  // The element stays in the layout: the bridge measures it to place mpv's window.
  video.style.visibility = 'hidden';

  const timer = setInterval(() => {
    poll('stats', asStats, (s) => {
      if (!destroyed) stats = s;
    });
    poll('position', asPosition, (p) => {
      if (!destroyed) position = p;
    });
  }, MPV_POLL_MS);

  // No live flag: the host then applies its non-live timeouts to every stream.
  fire('play', url);

  return {
    kind: 'native',
    stats: () => ({ ...stats }),
    position: () => ({ ...position }),
    seek(seconds, absolute) {
      fire('seek', seconds, !!absolute);
    },
    togglePause() {
      fire('pause');
      isPaused = !isPaused;
    },
    setPaused(paused) {
      if (hasMember('setPaused')) fire('setPaused', !!paused);
      // The toggle is the only way left; toggling into the state we are in would do the opposite.
      else if (!!paused !== isPaused) fire('pause');
      isPaused = !!paused;
    },
    paused: () => isPaused,
    destroy() {
      if (destroyed) return;
      destroyed = true;
      clearInterval(timer);
      fire('stop');
      video.style.visibility = '';
    },
  };
}
