import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { keyAction } from '../../nav/keys';
import { PLAYER_LAYER_ATTR, VIDEO_SLOT_ATTR } from '../player/mirror';
import { elementList } from './sanitize';
import { startLayerMirror, takeSnapshot, type MirrorHost, type MirrorSnapshot } from './sender';

interface FakeHost extends MirrorHost {
  sent: MirrorSnapshot[];
  shows: boolean[];
  focusMainCalls: number;
  input(payload: unknown): void;
}

function fakeHost(): FakeHost {
  const handlers = new Map<string, (p: unknown) => void>();
  const host: FakeHost = {
    sent: [],
    shows: [],
    focusMainCalls: 0,
    send: (name, payload) => {
      if (name === 'osd-oglinda') host.sent.push(payload as MirrorSnapshot);
    },
    on: (name, cb) => {
      handlers.set(name, cb);
      return () => handlers.delete(name);
    },
    osdShow: (on) => host.shows.push(on),
    focusMain: () => {
      host.focusMainCalls++;
    },
    input: (payload) => handlers.get('osd-intrare')?.(payload),
  };
  return host;
}

function makeLayer(inner = ''): HTMLElement {
  const layer = document.createElement('div');
  layer.setAttribute(PLAYER_LAYER_ATTR, '');
  layer.innerHTML = `<style>.x{}</style><div ${VIDEO_SLOT_ATTR}=""></div>${inner}`;
  document.body.appendChild(layer);
  return layer;
}

let stop: (() => void) | null = null;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'],
  });
});

afterEach(() => {
  stop?.();
  stop = null;
  vi.useRealTimers();
  document.body.replaceChildren();
});

function start(layer: HTMLElement, host: FakeHost): void {
  stop = startLayerMirror(layer, { host, now: () => Date.now() });
}

describe('taking a snapshot of the layer', () => {
  it('is empty while the layer holds only style elements and the video slot', () => {
    const layer = makeLayer();
    expect(takeSnapshot(layer)).toEqual({ html: '', focus: -1, scroll: [] });
    layer.insertAdjacentHTML('beforeend', '<div class="spinner"></div>');
    const snap = takeSnapshot(layer);
    expect(snap.html).toBe(layer.outerHTML);
  });

  it('gives the focused element by its index in the layer and the offsets of scrolled elements', () => {
    const layer = makeLayer('<div class="rail"><button>a</button><button class="b">b</button></div>');
    const b = layer.querySelector<HTMLButtonElement>('.b')!;
    const rail = layer.querySelector<HTMLElement>('.rail')!;
    b.focus();
    rail.scrollLeft = 484;
    const list = elementList(layer);
    const snap = takeSnapshot(layer);
    expect(snap.focus).toBe(list.indexOf(b));
    expect(snap.scroll).toEqual([[list.indexOf(rail), 0, 484]]);
    b.blur();
    expect(takeSnapshot(layer).focus).toBe(-1);
  });
});

describe('sending snapshots', () => {
  it('sends the first snapshot on the next frame and shows or hides the OSD window when emptiness changes', async () => {
    const layer = makeLayer();
    const host = fakeHost();
    start(layer, host);
    expect(host.sent).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(20);
    expect(host.sent).toEqual([{ html: '', focus: -1, scroll: [] }]);
    expect(host.shows).toEqual([false]);

    layer.insertAdjacentHTML('beforeend', '<div class="band">News 24</div>');
    await vi.advanceTimersByTimeAsync(100);
    expect(host.sent).toHaveLength(2);
    expect(host.sent[1].html).toContain('News 24');
    expect(host.shows).toEqual([false, true]);

    // A change that keeps the layer non-empty sends, but does not show the window again.
    layer.querySelector('.band')!.textContent = 'News 25';
    await vi.advanceTimersByTimeAsync(100);
    expect(host.sent).toHaveLength(3);
    expect(host.shows).toEqual([false, true]);

    layer.querySelector('.band')!.remove();
    await vi.advanceTimersByTimeAsync(100);
    expect(host.sent.at(-1)!.html).toBe('');
    expect(host.shows).toEqual([false, true, false]);
  });

  it('merges a burst of changes into one snapshot, on a frame and not within 50 ms of the last send', async () => {
    const layer = makeLayer('<div class="band">0</div>');
    const host = fakeHost();
    start(layer, host);
    await vi.advanceTimersByTimeAsync(20);
    expect(host.sent).toHaveLength(1);
    const firstAt = Date.now();
    const band = layer.querySelector('.band')!;
    const frames: number[] = [];
    const realRaf = globalThis.requestAnimationFrame;
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) =>
      realRaf((t) => {
        frames.push(Date.now());
        cb(t);
      }),
    );

    for (let i = 1; i <= 10; i++) {
      band.textContent = String(i);
      await vi.advanceTimersByTimeAsync(3);
    }
    // Still inside the 50 ms gap: nothing more left yet.
    await vi.advanceTimersByTimeAsync(firstAt + 49 - Date.now());
    expect(host.sent).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(100);
    expect(host.sent).toHaveLength(2);
    expect(host.sent[1].html).toContain('>10<');
    expect(frames).toHaveLength(1);
    expect(frames[0] - firstAt).toBeGreaterThanOrEqual(50);
    vi.unstubAllGlobals();
  });

  it('sends nothing when a change leaves the snapshot as it was', async () => {
    const layer = makeLayer('<div class="band">x</div>');
    const host = fakeHost();
    start(layer, host);
    await vi.advanceTimersByTimeAsync(20);
    const band = layer.querySelector('.band')!;
    band.setAttribute('data-tmp', '1');
    band.removeAttribute('data-tmp');
    await vi.advanceTimersByTimeAsync(200);
    expect(host.sent).toHaveLength(1);
  });

  it('follows focus changes and scrolling inside the layer', async () => {
    const layer = makeLayer('<div class="rail"><button>a</button><button class="b">b</button></div>');
    const host = fakeHost();
    start(layer, host);
    await vi.advanceTimersByTimeAsync(20);
    const b = layer.querySelector<HTMLButtonElement>('.b')!;
    b.focus();
    await vi.advanceTimersByTimeAsync(100);
    expect(host.sent.at(-1)!.focus).toBe(elementList(layer).indexOf(b));

    const rail = layer.querySelector<HTMLElement>('.rail')!;
    rail.scrollTop = 90;
    rail.dispatchEvent(new Event('scroll'));
    await vi.advanceTimersByTimeAsync(100);
    expect(host.sent.at(-1)!.scroll).toEqual([[elementList(layer).indexOf(rail), 90, 0]]);
  });

  it('moves to a new layer element within 500 ms when the player draws its layer again', async () => {
    const old = makeLayer('<div class="band">old</div>');
    const host = fakeHost();
    start(old, host);
    await vi.advanceTimersByTimeAsync(20);
    old.remove();
    const fresh = makeLayer('<div class="band">fresh</div>');
    await vi.advanceTimersByTimeAsync(520);
    expect(host.sent.at(-1)!.html).toContain('fresh');
    fresh.querySelector('.band')!.textContent = 'fresher';
    await vi.advanceTimersByTimeAsync(100);
    expect(host.sent.at(-1)!.html).toContain('fresher');
  });

  it('sends the empty snapshot and hides the window when stopped, then nothing more', async () => {
    const layer = makeLayer('<div class="band">x</div>');
    const host = fakeHost();
    start(layer, host);
    await vi.advanceTimersByTimeAsync(20);
    stop!();
    stop = null;
    expect(host.sent.at(-1)).toEqual({ html: '', focus: -1, scroll: [] });
    expect(host.shows.at(-1)).toBe(false);
    const count = host.sent.length;
    layer.querySelector('.band')!.textContent = 'y';
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.sent).toHaveLength(count);
    host.input({ tip: 'inapoi' });
    expect(host.focusMainCalls).toBe(0);
  });
});

describe('replaying the OSD window input', () => {
  it('clicks at the fraction of the element box, as a pointer click, after focusing its navigable ancestor', async () => {
    const layer = makeLayer('<div class="card" data-sn="" tabindex="0"><span class="name">One</span></div>');
    const host = fakeHost();
    start(layer, host);
    const name = layer.querySelector<HTMLElement>('.name')!;
    name.getBoundingClientRect = () =>
      ({ left: 100, top: 50, width: 200, height: 40, right: 300, bottom: 90, x: 100, y: 50, toJSON() {} }) as DOMRect;
    const seen: Array<[string, number, number, number]> = [];
    for (const type of ['mousedown', 'mouseup', 'click']) {
      layer.addEventListener(type, (e) =>
        seen.push([e.type, (e as MouseEvent).clientX, (e as MouseEvent).clientY, (e as MouseEvent).detail]),
      );
    }
    host.input({ tip: 'click', i: elementList(layer).indexOf(name), fx: 0.25, fy: 0.5 });
    expect(host.focusMainCalls).toBe(1);
    expect(document.activeElement).toBe(layer.querySelector('.card'));
    expect(seen).toEqual([
      ['mousedown', 150, 70, 1],
      ['mouseup', 150, 70, 1],
      ['click', 150, 70, 1],
    ]);
  });

  it('turns a right click into a Backspace the navigator reads as Back', () => {
    const layer = makeLayer('<button class="b">b</button>');
    const host = fakeHost();
    start(layer, host);
    layer.querySelector<HTMLButtonElement>('.b')!.focus();
    const actions: string[] = [];
    window.addEventListener('keydown', (e) => actions.push(keyAction(e)), { capture: true, once: true });
    host.input({ tip: 'inapoi' });
    expect(host.focusMainCalls).toBe(1);
    expect(actions).toEqual(['back']);
  });

  it('scrolls the nearest vertically scrollable ancestor by the wheel delta, without taking focus', () => {
    const layer = makeLayer('<div class="list" style="overflow-y:auto"><div class="row"><span class="t">x</span></div></div>');
    const host = fakeHost();
    start(layer, host);
    const list = layer.querySelector<HTMLElement>('.list')!;
    Object.defineProperty(list, 'scrollHeight', { value: 2000 });
    Object.defineProperty(list, 'clientHeight', { value: 500 });
    host.input({ tip: 'roata', i: elementList(layer).indexOf(layer.querySelector('.t')!), dy: 120 });
    expect(list.scrollTop).toBe(120);
    expect(host.focusMainCalls).toBe(0);
  });

  it.each([
    ['a stale index', { tip: 'click', i: 999, fx: 0.5, fy: 0.5 }],
    ['a negative index', { tip: 'roata', i: -1, dy: 10 }],
    ['an unknown kind', { tip: 'tastatura', i: 0 }],
    ['no payload', null],
    ['a wheel without delta', { tip: 'roata', i: 0, dy: 'x' }],
  ])('drops %s', (_name, payload) => {
    const layer = makeLayer('<div class="band">x</div>');
    const host = fakeHost();
    start(layer, host);
    let clicks = 0;
    layer.addEventListener('click', () => clicks++);
    expect(() => host.input(payload)).not.toThrow();
    expect(clicks).toBe(0);
  });
});
