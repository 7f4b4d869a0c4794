import { useEffect, useRef } from 'react';
import { registerBackHandler } from '../nav';

/**
 * Registers a Back handler for as long as the component is shown. The handler is read through a
 * ref, so it always sees the component's current state without re-registering on every render
 * (which would reorder the stack).
 */
export function useBackHandler(handler: () => boolean, enabled = true): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    if (!enabled) return;
    return registerBackHandler(() => ref.current());
  }, [enabled]);
}
