// An engine handle that never throws into its caller. Engines sit on platform objects (a host
// bridge that may be closing, a television player in a wrong state) whose calls can throw at any
// moment; the player treats such a call as not done and reads neutral values instead.

import { EMPTY_STATS } from './stats';
import type { PlaybackPosition, PlayerHandle, TrackInfo } from './types';

function attempt<T>(fn: () => T, fallback: T): T {
  try {
    return fn();
  } catch {
    return fallback;
  }
}

const wrapped = new WeakMap<PlayerHandle, PlayerHandle>();
const NO_POSITION: PlaybackPosition = { position: 0, duration: 0 };

/** The same handle behind calls that catch; readers answer neutral values when the engine throws. */
export function guardHandle(h: PlayerHandle): PlayerHandle {
  const known = wrapped.get(h);
  if (known) return known;
  const guarded: PlayerHandle = {
    kind: h.kind,
    stats: () => attempt(() => h.stats(), { ...EMPTY_STATS }),
    position: () => {
      const p = attempt(() => h.position(), NO_POSITION);
      return { position: Number(p.position) || 0, duration: Number(p.duration) || 0 };
    },
    seek: (s, abs) => attempt(() => h.seek(s, abs), undefined),
    togglePause: () => attempt(() => h.togglePause(), undefined),
    setPaused: (p) => attempt(() => h.setPaused(p), undefined),
    paused: () => attempt(() => h.paused(), false),
    destroy: () => attempt(() => h.destroy(), undefined),
  };
  if (h.listTracks) guarded.listTracks = () => attempt(() => h.listTracks!(), [] as TrackInfo[]);
  if (h.selectTrack) guarded.selectTrack = (type, i) => attempt(() => h.selectTrack!(type, i), undefined);
  if (h.setPictureFormat) guarded.setPictureFormat = (f) => attempt(() => h.setPictureFormat!(f), undefined);
  if (h.suspend) guarded.suspend = () => attempt(() => h.suspend!(), undefined);
  if (h.restore) guarded.restore = () => attempt(() => h.restore!(), undefined);
  wrapped.set(h, guarded);
  return guarded;
}
