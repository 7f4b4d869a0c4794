// Focus traps for modal layers and the back-handler stack that gives Back its meaning per screen.

import { SN } from './attrs';
import { layerContains, topLayer } from './dom';
import { nav, now, type BackHandler } from './state';

/**
 * Pushes a handler; the returned remover takes out exactly this registration, even when the same
 * function was registered more than once, and does nothing the second time.
 */
export function registerBackHandler(handler: BackHandler): () => void {
  const entry = { handler };
  nav.backStack.push(entry);
  return () => {
    const i = nav.backStack.lastIndexOf(entry);
    if (i >= 0) nav.backStack.splice(i, 1);
  };
}

/** Asks the handlers from the top down; true when one took the Back. */
export function dispatchBack(): boolean {
  // A handler may remove itself or others while it runs, so walk a copy.
  const stack = [...nav.backStack];
  for (let i = stack.length - 1; i >= 0; i--) {
    let handled = false;
    try {
      handled = stack[i].handler() === true;
    } catch (err) {
      console.error('[nav] back handler', err);
    }
    if (handled) {
      nav.backAt = now();
      return true;
    }
  }
  return false;
}

/**
 * Bounds navigation to `container` until the returned release runs. On release, focus goes back to
 * whatever had it before the trap, provided that element is still a navigable part of the new top
 * layer and focus is not already somewhere meaningful outside the released container.
 */
export function pushFocusTrap(container: Element | null | undefined): () => void {
  if (!container) return () => {};
  const before = document.activeElement;
  nav.trapStack.push(container);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const i = nav.trapStack.lastIndexOf(container);
    if (i >= 0) nav.trapStack.splice(i, 1);
    setTimeout(() => {
      if (!(before instanceof HTMLElement) || !before.isConnected) return;
      if (before === document.body || !before.hasAttribute(SN)) return;
      const current = document.activeElement;
      const focusLost = !current || current === document.body || container.contains(current);
      if (!focusLost) return;
      if (!layerContains(topLayer(), before)) return;
      before.focus({ preventScroll: true });
    }, 0);
  };
}
