import { useEffect, type RefObject } from 'react';
import { pushFocusTrap, restoreFocus } from '../../nav';

/**
 * A full-window layer: navigation stays inside it while it is shown, and a sensible element takes
 * focus `delayMs` after it appears (and again whenever `deps` change).
 */
export function useLayer(ref: RefObject<HTMLElement>, delayMs: number, deps: readonly unknown[]): void {
  useEffect(() => pushFocusTrap(ref.current), [ref]);
  useEffect(() => {
    const timer = setTimeout(restoreFocus, delayMs);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller’s deps decide when focus is restored
  }, deps);
}
