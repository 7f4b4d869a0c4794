import { useRef } from 'react';

/**
 * A ref that always holds the value of the latest render, for listeners and timers set up once
 * that must act on what the screen shows now.
 */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
