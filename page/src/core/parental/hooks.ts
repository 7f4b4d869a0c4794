import { useSyncExternalStore } from 'react';
import { onParentalChange, parentalState, type ParentalSnapshot } from './state';
import { onUnlockChange, unlockVersion } from './unlocks';

/** The parental snapshot; the calling component redraws when it changes. */
export function useParental(): ParentalSnapshot {
  return useSyncExternalStore(onParentalChange, parentalState, parentalState);
}

/** A number that grows with every temporary unlock; screens recompute their filters on it. */
export function useUnlockVersion(): number {
  return useSyncExternalStore(onUnlockChange, unlockVersion, unlockVersion);
}
