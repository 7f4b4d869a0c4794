// The main window's side of the OSD mirror. While the player is open its overlay layer (spinner,
// error layer, live band, channel strip, menus) is sent as markup to the OSD window, which floats
// above mpv's picture where the page itself cannot be seen. Input the user gives the OSD window
// comes back as "osd-intrare" and is replayed on the real layer.

import { host } from '../../platform/hostPort';
import { PLAYER_LAYER_ATTR, setLayerMirror, VIDEO_SLOT_ATTR } from '../player/mirror';
import { elementList } from './sanitize';

export interface MirrorSnapshot {
  html: string;
  focus: number;
  scroll: Array<[number, number, number]>;
}

export const EMPTY_SNAPSHOT: Readonly<MirrorSnapshot> = Object.freeze({ html: '', focus: -1, scroll: [] });

/** No snapshot leaves within this many milliseconds of the previous one. */
export const MIN_SEND_GAP_MS = 50;
/** How often the layer element is looked up again (a remount replaces it). */
export const LAYER_LOOKUP_MS = 500;

/** True when the layer holds nothing but style elements and the video slot. */
export function layerIsEmpty(layer: Element): boolean {
  for (const child of Array.from(layer.children)) {
    if (child.localName === 'style') continue;
    if (child.hasAttribute(VIDEO_SLOT_ATTR)) continue;
    return false;
  }
  return true;
}

export function takeSnapshot(layer: Element, doc: Document = layer.ownerDocument): MirrorSnapshot {
  if (layerIsEmpty(layer)) return { html: '', focus: -1, scroll: [] };
  const list = elementList(layer);
  const active = doc.activeElement;
  const scroll: Array<[number, number, number]> = [];
  let focus = -1;
  for (let i = 0; i < list.length; i++) {
    const el = list[i];
    if (el === active) focus = i;
    const top = el.scrollTop;
    const left = el.scrollLeft;
    if (top !== 0 || left !== 0) scroll.push([i, top, left]);
  }
  return { html: layer.outerHTML, focus, scroll };
}

function sameScroll(a: MirrorSnapshot['scroll'], b: MirrorSnapshot['scroll']): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a[i][0] !== b[i][0] || a[i][1] !== b[i][1] || a[i][2] !== b[i][2]) return false;
  }
  return true;
}

/** Cheap fields first: the markup is compared whole only when everything else matches. */
export function sameSnapshot(a: MirrorSnapshot | null, b: MirrorSnapshot): boolean {
  if (!a) return false;
  return a.html.length === b.html.length && a.focus === b.focus && sameScroll(a.scroll, b.scroll) && a.html === b.html;
}

/** What the sender needs from the host; the default reaches it through the bridge. */
export interface MirrorHost {
  send(name: string, payload: unknown): void;
  on(name: string, cb: (payload: unknown) => void): () => void;
  osdShow(on: boolean): void;
  focusMain(): void;
}

export const bridgeHost: MirrorHost = {
  send: (name, payload) => host().send(name as 'osd-oglinda', payload as object),
  on: (name, cb) => host().on(name as 'osd-intrare', cb),
  osdShow: (on) => host().showOsd(on),
  focusMain: () => host().focusMain(),
};

function finite(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

function clamp01(v: number): number {
  return v < 0 ? 0 : v > 1 ? 1 : v;
}

/** Fires the synthetic Backspace the focus navigator reads as Back. */
function pressBack(doc: Document): void {
  const target = (doc.activeElement as HTMLElement | null) ?? doc.body;
  for (const type of ['keydown', 'keyup'] as const) {
    const ev = new KeyboardEvent(type, { key: 'Backspace', code: 'Backspace', bubbles: true, cancelable: true });
    // The key code is not part of the event's init dictionary in every engine; the navigator
    // also reads it, so it is set on the event itself.
    Object.defineProperty(ev, 'keyCode', { get: () => 8 });
    Object.defineProperty(ev, 'which', { get: () => 8 });
    target.dispatchEvent(ev);
  }
}

function clickAt(layer: Element, el: Element, fx: number, fy: number): void {
  const nav = el.closest<HTMLElement>('[data-sn]');
  if (nav && layer.contains(nav)) nav.focus({ preventScroll: true });
  const r = el.getBoundingClientRect();
  const clientX = r.left + clamp01(fx) * r.width;
  const clientY = r.top + clamp01(fy) * r.height;
  // Detail 1 as for a real single click: screens tell a pointer click (seek to the clicked point)
  // from the navigator's Enter, which arrives as a click with detail 0.
  for (const type of ['mousedown', 'mouseup', 'click'] as const) {
    el.dispatchEvent(
      new MouseEvent(type, {
        bubbles: true,
        cancelable: true,
        composed: true,
        clientX,
        clientY,
        detail: 1,
        button: 0,
        buttons: type === 'mousedown' ? 1 : 0,
      }),
    );
  }
}

function scrollableY(el: Element): boolean {
  if (el.scrollHeight <= el.clientHeight) return false;
  const view = el.ownerDocument.defaultView;
  const overflow = view ? view.getComputedStyle(el).overflowY : '';
  return overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay';
}

function wheelAt(layer: Element, el: Element, dy: number): void {
  for (let cur: Element | null = el; cur; cur = cur === layer ? null : cur.parentElement) {
    if (scrollableY(cur)) {
      cur.scrollTop += dy;
      return;
    }
  }
}

/** Replays one "osd-intrare" payload on the layer; a malformed one or a stale index is dropped. */
export function replayInput(layer: Element, payload: unknown, host: MirrorHost): void {
  if (!payload || typeof payload !== 'object') return;
  const p = payload as { tip?: unknown; i?: unknown; fx?: unknown; fy?: unknown; dy?: unknown };
  const doc = layer.ownerDocument;
  if (p.tip === 'inapoi') {
    host.focusMain();
    pressBack(doc);
    return;
  }
  if (p.tip !== 'click' && p.tip !== 'roata') return;
  if (typeof p.i !== 'number' || !Number.isInteger(p.i) || p.i < 0) return;
  const el = elementList(layer)[p.i];
  if (p.tip === 'click') {
    host.focusMain();
    if (!el) return;
    clickAt(layer, el, finite(p.fx) ? p.fx : 0.5, finite(p.fy) ? p.fy : 0.5);
    return;
  }
  if (!el || !finite(p.dy)) return;
  wheelAt(layer, el, Math.max(-4000, Math.min(4000, p.dy)));
}

export interface MirrorOptions {
  host?: MirrorHost;
  /** Finds the layer again; by default the player's marked layer element. */
  lookup?: () => HTMLElement | null;
  now?: () => number;
}

/**
 * Mirrors `layer` until the returned function runs; that function sends the empty snapshot and
 * hides the OSD window.
 */
export function startLayerMirror(initial: HTMLElement, opts: MirrorOptions = {}): () => void {
  const host = opts.host ?? bridgeHost;
  const doc = initial.ownerDocument;
  const now = opts.now ?? (() => performance.now());
  const lookup = opts.lookup ?? (() => doc.querySelector<HTMLElement>(`[${PLAYER_LAYER_ATTR}]`));

  let layer: HTMLElement = initial;
  let last: MirrorSnapshot | null = null;
  let shown: boolean | null = null;
  let lastSendAt = -Infinity;
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;

  const publish = (snap: MirrorSnapshot): void => {
    if (sameSnapshot(last, snap)) return;
    last = snap;
    lastSendAt = now();
    host.send('osd-oglinda', snap);
    const want = snap.html !== '';
    if (want !== shown) {
      shown = want;
      host.osdShow(want);
    }
  };

  const take = (): void => {
    frame = 0;
    if (stopped) return;
    try {
      publish(layer.isConnected ? takeSnapshot(layer, doc) : { html: '', focus: -1, scroll: [] });
    } catch {
      // A snapshot that fails leaves the last mirror in place; the next change tries again.
    }
  };

  const schedule = (): void => {
    if (stopped || frame !== 0 || timer !== null) return;
    const wait = lastSendAt + MIN_SEND_GAP_MS - now();
    if (wait > 0) {
      timer = setTimeout(() => {
        timer = null;
        if (!stopped) frame = requestAnimationFrame(take);
      }, wait);
    } else {
      frame = requestAnimationFrame(take);
    }
  };

  const observer = new MutationObserver(schedule);
  const watch = (el: HTMLElement): void => {
    observer.disconnect();
    observer.observe(el, { subtree: true, childList: true, attributes: true, characterData: true });
  };

  const onScroll = (): void => schedule();
  const attach = (el: HTMLElement): void => {
    layer.removeEventListener('scroll', onScroll, true);
    layer = el;
    watch(el);
    el.addEventListener('scroll', onScroll, true);
  };
  attach(initial);

  doc.addEventListener('focusin', schedule, true);
  doc.addEventListener('focusout', schedule, true);

  const relook = setInterval(() => {
    const found = lookup();
    if (found && found !== layer) {
      attach(found);
      schedule();
    } else if (!found && !layer.isConnected) {
      schedule();
    }
  }, LAYER_LOOKUP_MS);

  const offInput = host.on('osd-intrare', (payload) => {
    if (!stopped && layer.isConnected) replayInput(layer, payload, host);
  });

  schedule();

  return () => {
    if (stopped) return;
    stopped = true;
    observer.disconnect();
    clearInterval(relook);
    if (timer !== null) clearTimeout(timer);
    if (frame !== 0) cancelAnimationFrame(frame);
    layer.removeEventListener('scroll', onScroll, true);
    doc.removeEventListener('focusin', schedule, true);
    doc.removeEventListener('focusout', schedule, true);
    try {
      offInput();
    } catch {
      // The listener is gone with the page anyway.
    }
    host.send('osd-oglinda', { html: '', focus: -1, scroll: [] });
    host.osdShow(false);
  };
}

/**
 * Registers the sender with the player screen, in the main window of the desktop host only (the
 * host offers `osdShow` there). Elsewhere nothing is mirrored.
 */
export function installOsdMirror(): boolean {
  const port = host();
  if (!port.has('osdWindow') || port.windowKind() !== 'main') return false;
  setLayerMirror((layer) => startLayerMirror(layer));
  return true;
}
