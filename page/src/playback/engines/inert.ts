import { EMPTY_STATS } from '../stats';
import type { PlayerHandle } from '../types';

/** The handle of a refused stream: nothing plays, every operation does nothing. */
export function inertHandle(): PlayerHandle {
  return {
    kind: 'native',
    stats: () => ({ ...EMPTY_STATS }),
    position: () => ({ position: 0, duration: 0 }),
    seek: () => undefined,
    togglePause: () => undefined,
    setPaused: () => undefined,
    paused: () => false,
    destroy: () => undefined,
  };
}
