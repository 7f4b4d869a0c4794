// The one player of the application. Screens do not render a player of their own: they say what
// should play (a queue, where in it, the live context, what to do on close) with
// `usePlayerOverlay`, and `PlayerOverlay`, rendered once at the application's root, shows it over
// whatever screen is open. What a screen passes may change while the player is open (the live
// browser steps the index and updates the live context); a new key starts a new player.

import { useLayoutEffect, useMemo, useSyncExternalStore } from 'react';
import { PlayerScreen } from './PlayerScreen';
import type { PlayerProps } from './types';

/** What a screen opens: the player's props, and where the focus goes back to when it closes. */
export type PlayerOpening = PlayerProps & {
  /** Called after `onClose`, to put the focus back where the user was. */
  returnFocus?(): void;
};

interface Shown {
  owner: object;
  key: string;
  opening: PlayerOpening;
}

let shown: Shown | null = null;
const listeners = new Set<() => void>();

function show(next: Shown | null): void {
  shown = next;
  for (const l of [...listeners]) l();
}

let owners = 0;

/**
 * Shows `opening` in the application's player while it is not null; `key` names one opening (a new
 * key closes the player and opens a new one). Leaving the screen closes its player.
 */
export function usePlayerOverlay(key: string | number, opening: PlayerOpening | null): void {
  const owner = useMemo(() => ({ id: ++owners }), []);
  useLayoutEffect(() => {
    if (opening) show({ owner, key: `${owner.id}:${key}`, opening });
    else if (shown?.owner === owner) show(null);
  });
  useLayoutEffect(
    () => () => {
      if (shown?.owner === owner) show(null);
    },
    [owner],
  );
}

/** Whether a player shows now (for tests and the shell). */
export function playerShown(): boolean {
  return shown !== null;
}

export function PlayerOverlay() {
  const current = useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => shown,
  );
  if (!current) return null;
  const { opening } = current;
  const onClose = () => {
    opening.onClose();
    opening.returnFocus?.();
  };
  return <PlayerScreen key={current.key} {...opening} onClose={onClose} />;
}
