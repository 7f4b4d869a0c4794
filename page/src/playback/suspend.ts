// Page engines pause (the Samsung player frees its decoder) while the page is hidden, and come back
// when it shows again - including a stream the user had paused, which would otherwise sit frozen on
// a TV that resumed the app.

import type { PlayerHandle } from './types';

const registered = new Set<PlayerHandle>();
const toResume = new Set<PlayerHandle>();
let listening = false;

function onVisibility(): void {
  if (document.hidden) {
    for (const h of registered) {
      toResume.add(h);
      try {
        if (h.suspend) h.suspend();
        else h.setPaused(true);
      } catch {
        // A player that cannot pause keeps playing; nothing else to do.
      }
    }
    return;
  }
  for (const h of Array.from(toResume)) {
    toResume.delete(h);
    try {
      if (h.restore) h.restore();
      else h.setPaused(false);
    } catch {
      // Same as above.
    }
  }
}

export function registerForSuspension(handle: PlayerHandle): void {
  registered.add(handle);
  if (!listening && typeof document !== 'undefined') {
    listening = true;
    document.addEventListener('visibilitychange', onVisibility);
  }
}

export function unregisterFromSuspension(handle: PlayerHandle): void {
  registered.delete(handle);
  toResume.delete(handle);
}
