import { useSyncExternalStore } from 'react';
import { onRemindersChange, remindersVersion } from './store';

/** A number that grows with every reminder change; the calling component redraws on it. */
export function useRemindersVersion(): number {
  return useSyncExternalStore(onRemindersChange, remindersVersion, remindersVersion);
}
