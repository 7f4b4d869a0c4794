// Asks the router, from outside any screen, to show a route (the reminder toast's "play" action
// leads to the TV guide this way). Without a router on screen the request is dropped.

import type { ScreenId } from './routes';

const listeners = new Set<(id: ScreenId) => void>();

export function requestRoute(id: ScreenId): boolean {
  if (listeners.size === 0) return false;
  for (const l of [...listeners]) l(id);
  return true;
}

export function onRouteRequest(listener: (id: ScreenId) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
