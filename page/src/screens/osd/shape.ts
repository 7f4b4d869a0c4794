// Where the OSD page paints. Without a compositing manager X draws no transparency, so the clear
// parts of the OSD window would be opaque black over mpv's picture, for as long as anything at all
// is mirrored (the channel strip after every zap, the spinner). The page therefore tells the host
// which boxes it paints, and the host cuts the window down to them on such screens (and ignores
// them where windows are composited).

import { host } from '../../platform/hostPort';
import { VIDEO_SLOT_ATTR } from '../player/mirror';

/** A painted box as fractions of the viewport: x, y, width, height. */
export type ShapeBox = [number, number, number, number];

/** CSS pixels kept around every box, for focus rings, shadows and anti-aliased edges. */
export const SHAPE_PAD_PX = 6;
/** More boxes than this are sent as the one box that holds them all. */
export const MAX_SHAPE_BOXES = 200;
/** While something is mirrored the boxes are measured again at this pace (animations move them). */
export const SHAPE_REFRESH_MS = 250;

/** Alpha of a computed CSS colour: 0 for "transparent" or a zero alpha, 1 when none is given. */
export function colourAlpha(colour: string): number {
  const c = colour.trim().toLowerCase();
  if (c === '' || c === 'transparent') return 0;
  const m = /^rgba?\(([^)]*)\)$/.exec(c);
  if (!m) return 1;
  const parts = m[1].split(/[\s,/]+/).filter(Boolean);
  if (parts.length < 4) return 1;
  const a = parts[3];
  const v = a.endsWith('%') ? parseFloat(a) / 100 : parseFloat(a);
  return Number.isFinite(v) ? v : 1;
}

const SIDES = ['top', 'right', 'bottom', 'left'] as const;
const REPLACED = new Set(['IMG', 'SVG', 'CANVAS', 'VIDEO', 'PICTURE', 'INPUT', 'SELECT', 'TEXTAREA']);

/** Whether an element's own box draws anything (its text is measured separately). */
function paintsOwnBox(el: Element, s: CSSStyleDeclaration): boolean {
  if (s.visibility === 'hidden' || s.visibility === 'collapse') return false;
  if (REPLACED.has(el.tagName.toUpperCase())) return true;
  if (colourAlpha(s.backgroundColor) > 0) return true;
  if (s.backgroundImage && s.backgroundImage !== 'none') return true;
  if (s.boxShadow && s.boxShadow !== 'none') return true;
  if (s.outlineStyle && s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0 && colourAlpha(s.outlineColor) > 0) return true;
  for (const side of SIDES) {
    const width = parseFloat(s.getPropertyValue(`border-${side}-width`));
    const style = s.getPropertyValue(`border-${side}-style`);
    const colour = s.getPropertyValue(`border-${side}-color`);
    if (width > 0 && style && style !== 'none' && style !== 'hidden' && colourAlpha(colour) > 0) return true;
  }
  return false;
}

interface Px {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * The boxes `root` and its descendants paint, as fractions of the viewport of `view`: element
 * boxes that draw a background, border, shadow, outline or replaced content, and the lines of
 * every text. The video slot and everything hidden (display none, opacity 0) are left out.
 */
export function paintedBoxes(root: Element | null, view: Window): ShapeBox[] {
  if (!root) return [];
  const vw = view.innerWidth || 1;
  const vh = view.innerHeight || 1;
  const px: Px[] = [];
  const add = (r: { left: number; top: number; width: number; height: number }) => {
    if (!(r.width > 0 && r.height > 0)) return;
    px.push({
      left: r.left - SHAPE_PAD_PX,
      top: r.top - SHAPE_PAD_PX,
      right: r.left + r.width + SHAPE_PAD_PX,
      bottom: r.top + r.height + SHAPE_PAD_PX,
    });
  };
  const doc = root.ownerDocument;

  const walk = (el: Element) => {
    if (el.hasAttribute(VIDEO_SLOT_ATTR)) return;
    const s = view.getComputedStyle(el);
    if (s.display === 'none' || parseFloat(s.opacity) === 0) return;
    if (paintsOwnBox(el, s)) add(el.getBoundingClientRect());
    // Computed visibility is inherited, and a child may take it back.
    const visible = s.visibility !== 'hidden' && s.visibility !== 'collapse';
    for (const node of Array.from(el.childNodes)) {
      if (node.nodeType === 1) walk(node as Element);
      else if (node.nodeType === 3 && visible && (node.textContent ?? '').trim() !== '') {
        const range = doc.createRange();
        range.selectNodeContents(node);
        const rects = typeof range.getClientRects === 'function' ? Array.from(range.getClientRects()) : [];
        for (const r of rects) add(r);
        range.detach?.();
      }
    }
  };
  walk(root);

  const clip = (p: Px): ShapeBox | null => {
    const x0 = Math.max(p.left / vw, 0);
    const y0 = Math.max(p.top / vh, 0);
    const x1 = Math.min(p.right / vw, 1);
    const y1 = Math.min(p.bottom / vh, 1);
    return x1 > x0 && y1 > y0 ? [x0, y0, x1 - x0, y1 - y0] : null;
  };
  if (px.length > MAX_SHAPE_BOXES) {
    const all = px.reduce((a, b) => ({
      left: Math.min(a.left, b.left),
      top: Math.min(a.top, b.top),
      right: Math.max(a.right, b.right),
      bottom: Math.max(a.bottom, b.bottom),
    }));
    const one = clip(all);
    return one ? [one] : [];
  }
  return px.map(clip).filter((b): b is ShapeBox => b !== null);
}

function keyOf(boxes: ShapeBox[]): string {
  return boxes.map((b) => b.map((v) => v.toFixed(4)).join(',')).join(';');
}

/**
 * Sends the painted boxes of a mirror to the host (`appNative.osdShape`) after each change, on
 * the next animation frame, when the window is resized, when an animation or transition ends,
 * and every SHAPE_REFRESH_MS while anything is painted; an unchanged set is not sent again.
 */
export class ShapeReporter {
  private last: string | null = null;
  private frame: number | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly disposers: Array<() => void> = [];

  constructor(
    private readonly root: () => Element | null,
    private readonly view: Window,
    container: Element,
  ) {
    const again = () => this.changed();
    for (const name of ['animationend', 'transitionend']) {
      container.addEventListener(name, again);
      this.disposers.push(() => container.removeEventListener(name, again));
    }
    view.addEventListener('resize', again);
    this.disposers.push(() => view.removeEventListener('resize', again));
  }

  /** The mirror changed: measure on the next frame. */
  changed(): void {
    if (this.frame !== null) return;
    this.frame = this.view.requestAnimationFrame(() => {
      this.frame = null;
      this.measure();
    });
  }

  /** Measures now and sends the boxes when they differ from the last ones sent. */
  measure(): void {
    let boxes: ShapeBox[];
    try {
      boxes = paintedBoxes(this.root(), this.view);
    } catch {
      // Unmeasurable: the whole window, as it was before any cut.
      boxes = [[0, 0, 1, 1]];
    }
    this.refresh(boxes.length > 0);
    const key = keyOf(boxes);
    if (key === this.last) return;
    // Remembered only once the host was told: a failed call is tried again on the next change.
    if (host().osdShape(boxes)) this.last = key;
  }

  private refresh(on: boolean): void {
    if (on && this.timer === null) this.timer = setInterval(() => this.measure(), SHAPE_REFRESH_MS);
    else if (!on && this.timer !== null) {
      clearInterval(this.timer);
      this.timer = null;
    }
  }

  dispose(): void {
    if (this.frame !== null) this.view.cancelAnimationFrame(this.frame);
    this.frame = null;
    this.refresh(false);
    for (const d of this.disposers.splice(0)) d();
  }
}
