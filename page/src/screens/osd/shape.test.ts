import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { VIDEO_SLOT_ATTR } from '../player/mirror';
import { colourAlpha, MAX_SHAPE_BOXES, paintedBoxes, SHAPE_PAD_PX, SHAPE_REFRESH_MS, ShapeReporter, type ShapeBox } from './shape';

// jsdom lays nothing out: every element and text gets the box the test gives it.
type Box = { left: number; top: number; width: number; height: number };

function place(el: Element, b: Box): void {
  (el as unknown as { getBoundingClientRect: () => DOMRect }).getBoundingClientRect = () =>
    ({ ...b, right: b.left + b.width, bottom: b.top + b.height, x: b.left, y: b.top, toJSON: () => b }) as DOMRect;
}

const textBoxes = new Map<Node, Box[]>();

function layer(html: string): HTMLElement {
  document.body.innerHTML = `<div class="root" style="position:fixed">${html}</div>`;
  const root = document.body.firstElementChild as HTMLElement;
  place(root, { left: 0, top: 0, width: 1000, height: 500 });
  return root;
}

/** The padded box of `b` as fractions of the 1000 × 500 viewport, clipped to it. */
function frac(b: Box): ShapeBox {
  const x0 = Math.max((b.left - SHAPE_PAD_PX) / 1000, 0);
  const y0 = Math.max((b.top - SHAPE_PAD_PX) / 500, 0);
  const x1 = Math.min((b.left + b.width + SHAPE_PAD_PX) / 1000, 1);
  const y1 = Math.min((b.top + b.height + SHAPE_PAD_PX) / 500, 1);
  return [x0, y0, x1 - x0, y1 - y0];
}

function closeTo(actual: ShapeBox[], expected: ShapeBox[]): void {
  expect(actual.length).toBe(expected.length);
  actual.forEach((b, i) => b.forEach((v, j) => expect(v).toBeCloseTo(expected[i][j], 6)));
}

beforeEach(() => {
  vi.stubGlobal('innerWidth', 1000);
  vi.stubGlobal('innerHeight', 500);
  textBoxes.clear();
  // jsdom's ranges have no client rectangles at all.
  Object.defineProperty(Range.prototype, 'getClientRects', {
    configurable: true,
    value(this: Range) {
      const list = textBoxes.get(this.startContainer) ?? [];
      return list.map((b) => ({ ...b, right: b.left + b.width, bottom: b.top + b.height })) as unknown as DOMRectList;
    },
  });
});

afterEach(() => {
  delete (Range.prototype as unknown as { getClientRects?: unknown }).getClientRects;
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
  delete (window as unknown as { appNative?: unknown }).appNative;
});

describe('colour alpha', () => {
  it.each([
    ['transparent', 0],
    ['rgba(0, 0, 0, 0)', 0],
    ['rgba(0, 0, 0, 0.55)', 0.55],
    ['rgb(0 0 0 / 0)', 0],
    ['rgb(0 0 0 / 40%)', 0.4],
    ['rgb(11, 15, 18)', 1],
    ['#fff', 1],
    ['', 0],
  ])('%s has alpha %s', (colour, alpha) => {
    expect(colourAlpha(colour)).toBeCloseTo(alpha, 6);
  });
});

describe('painted boxes', () => {
  it('are only the parts that draw: a clear full-size layer and its clear wrappers add nothing', () => {
    const root = layer(
      `<div class="wrap" style="background:transparent"><div class="strip" style="background-color:rgba(0,0,0,0.6)"></div></div>`,
    );
    place(root.querySelector('.wrap')!, { left: 0, top: 0, width: 1000, height: 500 });
    const strip = { left: 100, top: 400, width: 800, height: 80 };
    place(root.querySelector('.strip')!, strip);
    closeTo(paintedBoxes(root, window), [frac(strip)]);
  });

  it('count borders, shadows, outlines, pictures and the lines of text', () => {
    const root = layer(
      `<div class="ring" style="border:4px solid rgb(255,255,255)"></div>` +
        `<div class="glow" style="box-shadow:0 0 8px red"></div>` +
        `<button class="focus" style="background:transparent;border:0;outline-style:solid;outline-width:3px;outline-color:yellow"></button>` +
        `<img class="logo" alt="">` +
        `<span class="name">Canal 106</span>` +
        `<div class="clear-border" style="border:4px solid transparent"></div>`,
    );
    const boxes: Record<string, Box> = {
      ring: { left: 480, top: 230, width: 40, height: 40 },
      glow: { left: 10, top: 10, width: 50, height: 20 },
      focus: { left: 600, top: 100, width: 60, height: 30 },
      logo: { left: 20, top: 400, width: 64, height: 64 },
      'clear-border': { left: 700, top: 300, width: 50, height: 50 },
    };
    for (const [cls, b] of Object.entries(boxes)) place(root.querySelector(`.${cls}`)!, b);
    const text = { left: 100, top: 420, width: 200, height: 30 };
    textBoxes.set(root.querySelector('.name')!.firstChild!, [text]);
    closeTo(paintedBoxes(root, window), [frac(boxes.ring), frac(boxes.glow), frac(boxes.focus), frac(boxes.logo), frac(text)]);
  });

  it('leave out the video slot and everything hidden', () => {
    const root = layer(
      `<div ${VIDEO_SLOT_ATTR}="" style="background:#000"><span>in the slot</span></div>` +
        `<div class="gone" style="display:none;background:#000"><span>gone</span></div>` +
        `<div class="faded" style="opacity:0;background:#000"></div>` +
        `<div class="hidden" style="visibility:hidden;background:#000"><span>hidden</span><span class="back" style="visibility:visible">back</span></div>`,
    );
    for (const el of Array.from(root.querySelectorAll('div'))) place(el, { left: 0, top: 0, width: 1000, height: 500 });
    for (const span of Array.from(root.querySelectorAll('span')))
      textBoxes.set(span.firstChild!, [{ left: 10, top: 10, width: 30, height: 10 }]);
    // Only the text a child made visible again is on screen.
    closeTo(paintedBoxes(root, window), [frac({ left: 10, top: 10, width: 30, height: 10 })]);
  });

  it('are clipped to the window, and a mirror of nothing paints nothing', () => {
    const root = layer(`<div class="edge" style="background:#123"></div>`);
    place(root.querySelector('.edge')!, { left: -50, top: 480, width: 100, height: 100 });
    closeTo(paintedBoxes(root, window), [[0, (480 - SHAPE_PAD_PX) / 500, (50 + SHAPE_PAD_PX) / 1000, 1 - (480 - SHAPE_PAD_PX) / 500]]);
    expect(paintedBoxes(layer(''), window)).toEqual([]);
    expect(paintedBoxes(null, window)).toEqual([]);
  });

  it('become the one box holding them all when there are too many', () => {
    const n = MAX_SHAPE_BOXES + 1;
    const root = layer(Array.from({ length: n }, () => `<i style="background:#fff"></i>`).join(''));
    Array.from(root.querySelectorAll('i')).forEach((el, k) => place(el, { left: 100 + k, top: 100, width: 2, height: 2 + k }));
    closeTo(paintedBoxes(root, window), [frac({ left: 100, top: 100, width: n + 1, height: n + 1 })]);
  });
});

describe('shape reporter', () => {
  let sent: ShapeBox[][];
  let frames: Array<() => void>;

  beforeEach(() => {
    vi.useFakeTimers();
    sent = [];
    frames = [];
    (window as unknown as { appNative: unknown }).appNative = {
      osdShape: (boxes: ShapeBox[]) => {
        sent.push(boxes);
        return Promise.resolve(null);
      },
    };
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => {
      frames.push(() => cb(0));
      return frames.length;
    });
  });

  afterEach(() => {
    vi.useRealTimers();
  });

  const runFrames = () => frames.splice(0).forEach((f) => f());

  it('sends the empty set at once, then the boxes of each change on the next frame, never the same set twice', () => {
    let root: Element | null = null;
    const container = document.createElement('div');
    const reporter = new ShapeReporter(() => root, window, container);
    reporter.changed();
    reporter.changed(); // merged into the same frame
    runFrames();
    expect(sent).toEqual([[]]);

    root = layer(`<div class="strip" style="background:#000"></div>`);
    const strip = { left: 100, top: 400, width: 800, height: 80 };
    place(root.querySelector('.strip')!, strip);
    reporter.changed();
    expect(sent).toHaveLength(1);
    runFrames();
    expect(sent).toHaveLength(2);
    closeTo(sent[1], [frac(strip)]);

    // While something is painted it is measured again (an animation may move it); unchanged, nothing goes out.
    vi.advanceTimersByTime(SHAPE_REFRESH_MS * 3);
    expect(sent).toHaveLength(2);
    const moved = { left: 100, top: 300, width: 800, height: 80 };
    place(root.querySelector('.strip')!, moved);
    vi.advanceTimersByTime(SHAPE_REFRESH_MS);
    expect(sent).toHaveLength(3);
    closeTo(sent[2], [frac(moved)]);

    // Emptied: the empty set, and the refresh stops.
    root = null;
    reporter.changed();
    runFrames();
    expect(sent[3]).toEqual([]);
    vi.advanceTimersByTime(SHAPE_REFRESH_MS * 4);
    expect(sent).toHaveLength(4);
    reporter.dispose();
  });

  it('measures again when the window is resized or an animation ends, and not after it is disposed', () => {
    const root = layer(`<div class="strip" style="background:#000"></div>`);
    const container = document.createElement('div');
    place(root.querySelector('.strip')!, { left: 0, top: 0, width: 100, height: 100 });
    const reporter = new ShapeReporter(() => root, window, container);
    reporter.changed();
    runFrames();
    expect(sent).toHaveLength(1);

    place(root.querySelector('.strip')!, { left: 0, top: 0, width: 200, height: 100 });
    container.dispatchEvent(new Event('animationend'));
    runFrames();
    expect(sent).toHaveLength(2);

    place(root.querySelector('.strip')!, { left: 0, top: 0, width: 300, height: 100 });
    window.dispatchEvent(new Event('resize'));
    runFrames();
    expect(sent).toHaveLength(3);

    reporter.dispose();
    place(root.querySelector('.strip')!, { left: 0, top: 0, width: 400, height: 100 });
    window.dispatchEvent(new Event('resize'));
    runFrames();
    vi.advanceTimersByTime(SHAPE_REFRESH_MS * 4);
    expect(sent).toHaveLength(3);
  });

  it('sends nothing and does not throw without a host that takes the shape', () => {
    delete (window as unknown as { appNative?: unknown }).appNative;
    const reporter = new ShapeReporter(() => layer('<b style="background:#000"></b>'), window, document.createElement('div'));
    reporter.changed();
    expect(() => runFrames()).not.toThrow();
    expect(sent).toEqual([]);
    reporter.dispose();
  });
});
