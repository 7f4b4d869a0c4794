// Bringing the OSD page's mirror up to date with a new, already cleaned snapshot. The existing tree
// is patched in place rather than replaced, so elements keep their identity between snapshots:
// images do not load again, running animations do not restart and the page does not flash.

import { elementList, FOCUS_ATTR, FOCUS_IN_ATTR } from './sanitize';

/** Attributes the OSD page owns on the live tree; the patch leaves them alone. */
const OWN_ATTRS = new Set([FOCUS_ATTR, FOCUS_IN_ATTR]);

function sameKind(a: Node, b: Node): boolean {
  if (a.nodeType !== b.nodeType) return false;
  if (a.nodeType !== 1) return true;
  const ea = a as Element;
  const eb = b as Element;
  return ea.localName === eb.localName && ea.namespaceURI === eb.namespaceURI;
}

function patchAttributes(live: Element, next: Element): void {
  for (const attr of Array.from(live.attributes)) {
    if (OWN_ATTRS.has(attr.name)) continue;
    if (!next.hasAttributeNS(attr.namespaceURI, attr.localName)) live.removeAttributeNS(attr.namespaceURI, attr.localName);
  }
  for (const attr of Array.from(next.attributes)) {
    if (live.getAttributeNS(attr.namespaceURI, attr.localName) !== attr.value) {
      live.setAttributeNS(attr.namespaceURI, attr.name, attr.value);
    }
  }
}

function importInto(doc: Document, node: Node): Node {
  return doc.importNode(node, true);
}

/**
 * Element children that carry this attribute are matched with the live child of the same key
 * rather than with the one at the same position. A rail that draws a sliding window of cards
 * loses one card at the front and gains one at the end on each step; by position every card would
 * be rewritten (images included), by key only the two that changed are touched.
 */
export const MIRROR_KEY_ATTR = 'data-mirror-key';

function keyOf(node: Node): string | null {
  return node.nodeType === 1 ? (node as Element).getAttribute(MIRROR_KEY_ATTR) : null;
}

function hasKeyedChild(el: Element): boolean {
  for (let c = el.firstElementChild; c; c = c.nextElementSibling) if (c.hasAttribute(MIRROR_KEY_ATTR)) return true;
  return false;
}

/** Brings `have` (a live node of the same kind as `want`) up to date with `want`. */
function patchNode(have: Node, want: Node): void {
  if (have.nodeType === 1) patchElement(have as Element, want as Element);
  else if (have.nodeValue !== want.nodeValue) have.nodeValue = want.nodeValue;
}

/** Children matched by position: the fast path for children without keys. */
function patchByPosition(live: Element, next: Element): void {
  const doc = live.ownerDocument;
  const nextKids = next.childNodes;
  for (let i = 0; i < nextKids.length; i++) {
    const want = nextKids[i];
    const have = live.childNodes[i];
    if (!have) {
      live.appendChild(importInto(doc, want));
    } else if (!sameKind(have, want)) {
      live.replaceChild(importInto(doc, want), have);
    } else {
      patchNode(have, want);
    }
  }
  while (live.childNodes.length > nextKids.length) {
    live.removeChild(live.lastChild as ChildNode);
  }
}

/**
 * Children matched by key where the new child has one, and by order among the children without a
 * key otherwise. Live children that match nothing are removed first, so the ones that stay keep
 * their order and a window sliding by one card moves no node at all; the rest are moved into
 * place, never copied, so they keep their identity. The result has exactly `next`'s children in
 * `next`'s order, which keeps element indices the same on both sides of the mirror.
 */
function patchByKey(live: Element, next: Element): void {
  const doc = live.ownerDocument;
  const byKey = new Map<string, Node>();
  const unkeyed: Node[] = [];
  for (let c = live.firstChild; c; c = c.nextSibling) {
    const k = keyOf(c);
    if (k === null) unkeyed.push(c);
    // A repeated key matches only its first holder; the others match nothing and go.
    else if (!byKey.has(k)) byKey.set(k, c);
  }
  const nextKids = Array.from(next.childNodes);
  const matched: Array<Node | null> = new Array(nextKids.length);
  const kept = new Set<Node>();
  let cursor = 0;
  for (let i = 0; i < nextKids.length; i++) {
    const want = nextKids[i];
    const k = keyOf(want);
    let have: Node | null = null;
    if (k !== null) {
      const found = byKey.get(k);
      if (found) {
        byKey.delete(k);
        if (sameKind(found, want)) have = found;
      }
    } else if (cursor < unkeyed.length) {
      const found = unkeyed[cursor++];
      if (sameKind(found, want)) have = found;
    }
    matched[i] = have;
    if (have) kept.add(have);
  }
  for (let c = live.firstChild; c;) {
    const after = c.nextSibling;
    if (!kept.has(c)) live.removeChild(c);
    c = after;
  }
  for (let i = 0; i < nextKids.length; i++) {
    const want = nextKids[i];
    const have = matched[i];
    const at = live.childNodes[i] ?? null;
    if (!have) {
      live.insertBefore(importInto(doc, want), at);
      continue;
    }
    if (have !== at) live.insertBefore(have, at);
    patchNode(have, want);
  }
}

/** Makes `live`'s attributes and subtree equal to `next`'s; both are elements of the same name. */
export function patchElement(live: Element, next: Element): void {
  patchAttributes(live, next);
  if (hasKeyedChild(next) || hasKeyedChild(live)) patchByKey(live, next);
  else patchByPosition(live, next);
}

/**
 * Shows `next` (a cleaned root, or null for nothing) inside `container` and answers the mirror's
 * root element afterwards. A root of another name replaces the old one; otherwise the old tree is
 * patched.
 */
export function patchMirror(container: Element, next: Element | null): Element | null {
  const current = container.firstElementChild;
  if (!next) {
    container.replaceChildren();
    return null;
  }
  if (!current || !sameKind(current, next) || container.childNodes.length !== 1) {
    const fresh = importInto(container.ownerDocument, next) as Element;
    container.replaceChildren(fresh);
    return fresh;
  }
  patchElement(current, next);
  return current;
}

/**
 * Marks the element at `focus` with the focus attribute and it and each ancestor up to the root
 * with the focus-within attribute; every other mark goes. Marks that stay are not touched, so a
 * focus animation keyed on them keeps running.
 */
export function applyFocusMarks(root: Element, focus: number): void {
  const list = elementList(root);
  const target = Number.isInteger(focus) && focus >= 0 ? list[focus] : undefined;
  const within = new Set<Element>();
  for (let el: Element | null = target ?? null; el; el = el === root ? null : el.parentElement) within.add(el);
  for (const el of list) {
    if (el !== target && el.hasAttribute(FOCUS_ATTR)) el.removeAttribute(FOCUS_ATTR);
    if (!within.has(el) && el.hasAttribute(FOCUS_IN_ATTR)) el.removeAttribute(FOCUS_IN_ATTR);
  }
  if (target && !target.hasAttribute(FOCUS_ATTR)) target.setAttribute(FOCUS_ATTR, '');
  for (const el of within) if (!el.hasAttribute(FOCUS_IN_ATTR)) el.setAttribute(FOCUS_IN_ATTR, '');
}

export type ScrollTriple = readonly [index: number, top: number, left: number];

/**
 * Applies the scroll offsets by index. Elements scrolled by the previous call and absent now go
 * back to 0, since the sender lists only elements scrolled away from 0. Answers the elements
 * scrolled now, for the next call.
 */
export function applyScroll(root: Element, triples: readonly ScrollTriple[], before: ReadonlySet<Element> = new Set()): Set<Element> {
  const list = elementList(root);
  const now = new Set<Element>();
  for (const [i, top, left] of triples) {
    const el = list[i];
    if (!el) continue;
    if (el.scrollTop !== top) el.scrollTop = top;
    if (el.scrollLeft !== left) el.scrollLeft = left;
    now.add(el);
  }
  for (const el of before) {
    if (now.has(el)) continue;
    el.scrollTop = 0;
    el.scrollLeft = 0;
  }
  return now;
}
