// DOM queries of the navigator: which elements count, which layer is on top, which panel an
// element belongs to and what identity it has in the click history.

import { SN, SN_AUTOFOCUS, SN_ID, SN_OFF, SN_PANEL, SN_SELECTOR } from './attrs';
import { nav } from './state';
import type { Box } from './geometry';

/** The container that bounds navigation: the top trap still in the document, else the document. */
export function topLayer(): ParentNode {
  const stack = nav.trapStack;
  for (let i = stack.length - 1; i >= 0; i--) {
    if (stack[i].isConnected) return stack[i];
  }
  // Traps whose container left the document are dropped, so the stack does not grow stale.
  if (stack.length) nav.trapStack = stack.filter((c) => c.isConnected);
  return document;
}

export function layerContains(layer: ParentNode, el: Element): boolean {
  return layer === document ? el.isConnected : (layer as Element).contains(el);
}

export function boxOf(el: Element): Box {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}

export function isExcluded(el: Element): boolean {
  return el.hasAttribute('disabled') || el.hasAttribute(SN_OFF);
}

/**
 * The navigable elements of a layer, with their boxes read on demand and at most once. Reading a
 * box is the dominant cost of an arrow key on a long page; a move inside a list only needs the
 * boxes of that list, and every later step of the same key reuses what was read.
 */
export interface Snapshot {
  /** Elements that pass the attribute tests, in document order (sizes not yet checked). */
  all: HTMLElement[];
  /** The element's box, or null when it is 0 by 0 (then it is no candidate). */
  box(el: Element): Box | null;
  /** The candidates: every element of `all` with a box. */
  els(): HTMLElement[];
  isCandidate(el: Element | null): el is HTMLElement;
}

export function snapshot(layer: ParentNode = topLayer()): Snapshot {
  const all: HTMLElement[] = [];
  for (const el of Array.from(layer.querySelectorAll<HTMLElement>(SN_SELECTOR))) {
    if (!isExcluded(el)) all.push(el);
  }
  const boxes = new Map<Element, Box | null>();
  let sized: HTMLElement[] | null = null;
  const box = (el: Element): Box | null => {
    let b = boxes.get(el);
    if (b === undefined) {
      const r = el.getBoundingClientRect();
      b = r.width <= 0 && r.height <= 0 ? null : { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      boxes.set(el, b);
    }
    return b;
  };
  return {
    all,
    box,
    els: () => (sized ??= all.filter((el) => box(el) !== null)),
    isCandidate: (el): el is HTMLElement => !!el && all.includes(el as HTMLElement) && box(el) !== null,
  };
}

/** Navigable elements of the top layer, in document order. */
export function candidates(layer: ParentNode = topLayer()): HTMLElement[] {
  return snapshot(layer).els();
}

export function panelOf(el: Element): HTMLElement | null {
  return el.parentElement?.closest<HTMLElement>(`[${SN_PANEL}]`) ?? null;
}

export function panelName(panel: Element | null): string | null {
  return panel ? panel.getAttribute(SN_PANEL) : null;
}

export function isAutofocus(el: Element): boolean {
  return el.hasAttribute(SN_AUTOFOCUS);
}

export function isSelected(el: Element): boolean {
  return el.getAttribute('aria-selected') === 'true';
}

/** Identity of an element in the click history: explicit id, else label, else its text. */
export function identityOf(el: Element): string {
  const id = el.getAttribute(SN_ID);
  if (id) return id;
  const label = el.getAttribute('aria-label');
  if (label) return label;
  return (el.textContent ?? '').trim().slice(0, 60);
}

export function navigableAncestor(target: EventTarget | null): HTMLElement | null {
  if (!target || !(target instanceof Element)) return null;
  return target.closest<HTMLElement>(SN_SELECTOR);
}

/** Gives focus without the browser's own scroll jump, then scrolls only as far as needed. */
export function focusElement(el: HTMLElement): void {
  // A navigable element that forgot its tab index would silently refuse focus and strand the user.
  if (el.tabIndex < 0 && !el.hasAttribute('tabindex')) el.tabIndex = 0;
  el.focus({ preventScroll: true });
  if (typeof el.scrollIntoView === 'function') el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

export function isNavigable(el: Element | null): el is HTMLElement {
  return !!el && el.hasAttribute(SN);
}
