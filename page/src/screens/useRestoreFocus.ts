import { useEffect } from 'react';
import { restoreFocus } from '../nav';

/** Puts focus somewhere sensible shortly after a screen appears or its content changes. */
export function useRestoreFocus(delayMs: number, deps: readonly unknown[] = []): void {
  useEffect(() => {
    const timer = setTimeout(restoreFocus, delayMs);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller’s deps decide when focus is restored
  }, deps);
}
