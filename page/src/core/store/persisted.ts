import { readLocal, writeLocal } from './local';

// One page-wide store over one local-storage key: read once on first use, held in memory,
// written back whole on every change, subscribers told. The reader receives the raw stored text
// (null when absent) and must return a valid value, falling back to the empty one on anything
// it does not recognise, so a corrupt key can never break a screen.

export interface PersistedStore<T> {
  get(): T;
  set(next: T): void;
  subscribe(listener: () => void): () => void;
}

export function persistedStore<T>(
  key: string,
  read: (raw: string | null) => T,
  write: (value: T) => string = (value) => JSON.stringify(value),
): PersistedStore<T> {
  let loaded = false;
  let value: T;
  const listeners = new Set<() => void>();

  const get = (): T => {
    if (!loaded) {
      value = read(readLocal(key));
      loaded = true;
    }
    return value;
  };

  return {
    get,
    set(next: T) {
      loaded = true;
      value = next;
      writeLocal(key, write(next));
      for (const l of [...listeners]) {
        try {
          l();
        } catch {
          // one faulty listener must not keep the others from hearing about the change
        }
      }
    },
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}
