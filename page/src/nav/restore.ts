// Putting focus back somewhere sensible: after Back, on the element that was clicked to leave the
// screen; otherwise on the layer's autofocus element or its top-left one.

import { focusElement, identityOf, isAutofocus, snapshot, type Snapshot } from './dom';
import { BACK_RESTORE_WINDOW_MS, CLICK_HISTORY_MAX, nav, now } from './state';

export function recordClick(identity: string): void {
  const h = nav.clickHistory;
  if (!identity || h[h.length - 1] === identity) return;
  h.push(identity);
  if (h.length > CLICK_HISTORY_MAX) h.splice(0, h.length - CLICK_HISTORY_MAX);
}

/** The element of the click history to return to, with the history index it matched. */
function fromHistory(cands: readonly HTMLElement[]): { el: HTMLElement; index: number } | null {
  const h = nav.clickHistory;
  for (let i = h.length - 1; i >= 0; i--) {
    const el = cands.find((c) => identityOf(c) === h[i]);
    if (el) return { el, index: i };
  }
  return null;
}

/** Candidates ordered as a reader scans them: top first, then left. */
export function readingOrder(snap: Snapshot): HTMLElement[] {
  return [...snap.els()].sort((a, b) => {
    const ba = snap.box(a)!;
    const bb = snap.box(b)!;
    return ba.top - bb.top || ba.left - bb.left;
  });
}

export function restoreFocus(): void {
  const snap = snapshot();
  const cands = snap.els();
  if (!cands.length) return;
  const active = document.activeElement;
  if (snap.isCandidate(active)) return;

  if (nav.backAt && now() - nav.backAt < BACK_RESTORE_WINDOW_MS && nav.clickHistory.length) {
    const hit = fromHistory(cands);
    if (hit) {
      nav.clickHistory.length = hit.index + 1;
      nav.backAt = 0;
      focusElement(hit.el);
      return;
    }
  }

  const ordered = readingOrder(snap);
  focusElement(ordered.find(isAutofocus) ?? ordered[0]);
}
