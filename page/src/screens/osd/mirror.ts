// The OSD page's side of the mirror, without React: it receives "osd-oglinda", cleans and patches
// the markup into its container, marks focus and scroll, and sends the user's clicks, wheel turns
// and right clicks back as "osd-intrare".

import { applyFocusMarks, applyScroll, patchMirror, type ScrollTriple } from './patch';
import { elementList, sanitizeMirror } from './sanitize';

export interface MirrorMessage {
  html: string;
  focus: number;
  scroll: ScrollTriple[];
}

/** Reads an "osd-oglinda" payload; anything malformed answers null and is ignored. */
export function readMirrorMessage(payload: unknown): MirrorMessage | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as { html?: unknown; focus?: unknown; scroll?: unknown };
  if (typeof p.html !== 'string') return null;
  const focus = typeof p.focus === 'number' && Number.isInteger(p.focus) ? p.focus : -1;
  const scroll: ScrollTriple[] = [];
  if (Array.isArray(p.scroll)) {
    for (const t of p.scroll) {
      if (!Array.isArray(t) || t.length < 3) continue;
      const [i, top, left] = t as unknown[];
      if (typeof i !== 'number' || !Number.isInteger(i) || i < 0) continue;
      if (typeof top !== 'number' || !Number.isFinite(top) || typeof left !== 'number' || !Number.isFinite(left)) continue;
      scroll.push([i, top, left]);
    }
  }
  return { html: p.html, focus, scroll };
}

export interface OsdInputSink {
  send(name: string, payload: unknown): void;
}

/** Shows mirror messages in `container` and sends input on it back through `sink`. */
export class OsdMirror {
  private root: Element | null = null;
  private scrolled = new Set<Element>();
  private readonly disposers: Array<() => void> = [];

  constructor(
    private readonly container: HTMLElement,
    private readonly sink: OsdInputSink,
  ) {
    const onClick = (e: MouseEvent) => this.onClick(e);
    const onContext = (e: MouseEvent) => {
      e.preventDefault();
      this.sink.send('osd-intrare', { tip: 'inapoi' });
    };
    const onWheel = (e: WheelEvent) => this.onWheel(e);
    // Pressing the mouse must not select text or move anything in the mirror itself.
    const onDown = (e: MouseEvent) => e.preventDefault();
    container.addEventListener('click', onClick);
    container.addEventListener('mousedown', onDown);
    container.addEventListener('wheel', onWheel, { passive: false });
    // A right click anywhere in the window means Back, also outside the mirrored elements.
    const doc = container.ownerDocument;
    doc.addEventListener('contextmenu', onContext);
    this.disposers.push(
      () => container.removeEventListener('click', onClick),
      () => container.removeEventListener('mousedown', onDown),
      () => container.removeEventListener('wheel', onWheel),
      () => doc.removeEventListener('contextmenu', onContext),
    );
  }

  /** The mirror's root element, or null while it is empty. */
  get current(): Element | null {
    return this.root;
  }

  show(msg: MirrorMessage): void {
    if (msg.html === '') {
      this.root = patchMirror(this.container, null);
      this.scrolled = new Set();
      return;
    }
    const clean = sanitizeMirror(msg.html);
    this.root = patchMirror(this.container, clean);
    if (!this.root) return;
    applyFocusMarks(this.root, msg.focus);
    this.scrolled = applyScroll(this.root, msg.scroll, this.scrolled);
  }

  private indexOf(target: EventTarget | null): { el: Element; i: number } | null {
    const root = this.root;
    if (!root || !(target instanceof Element) || !root.contains(target)) return null;
    const i = elementList(root).indexOf(target);
    return i < 0 ? null : { el: target, i };
  }

  private onClick(e: MouseEvent): void {
    e.preventDefault();
    const hit = this.indexOf(e.target);
    if (!hit) return;
    const r = hit.el.getBoundingClientRect();
    const fx = r.width > 0 ? (e.clientX - r.left) / r.width : 0.5;
    const fy = r.height > 0 ? (e.clientY - r.top) / r.height : 0.5;
    this.sink.send('osd-intrare', { tip: 'click', i: hit.i, fx, fy });
  }

  private onWheel(e: WheelEvent): void {
    // The mirror scrolls only when the main window scrolls; its own scrolling would fight it.
    e.preventDefault();
    const hit = this.indexOf(e.target);
    if (!hit) return;
    let dy = e.deltaY;
    if (e.deltaMode === 1) dy *= 40;
    else if (e.deltaMode === 2) dy *= this.container.ownerDocument.defaultView?.innerHeight ?? 800;
    if (!Number.isFinite(dy) || dy === 0) return;
    this.sink.send('osd-intrare', { tip: 'roata', i: hit.i, dy });
  }

  dispose(): void {
    for (const d of this.disposers.splice(0)) d();
  }
}
