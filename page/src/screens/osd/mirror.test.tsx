import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, mountReact } from '../renderForTest';
import { PLAYER_LAYER_ATTR } from '../player/mirror';
import { OsdMirror, readMirrorMessage } from './mirror';
import { MIRROR_KEY_ATTR } from './patch';
import { OsdPage } from './OsdPage';
import { elementList, FOCUS_ATTR, FOCUS_IN_ATTR } from './sanitize';
import { startLayerMirror, type MirrorHost } from './sender';

type Handler = (payload: unknown) => void;

function fakeBus() {
  const handlers = new Map<string, Handler[]>();
  const sent: Array<[string, unknown]> = [];
  const bus = {
    sent,
    emit(name: string, payload: unknown) {
      for (const h of handlers.get(name) ?? []) h(payload);
    },
    on(name: string, cb: Handler) {
      handlers.set(name, [...(handlers.get(name) ?? []), cb]);
      return () =>
        handlers.set(
          name,
          (handlers.get(name) ?? []).filter((h) => h !== cb),
        );
    },
    send(name: string, payload: unknown) {
      sent.push([name, payload]);
    },
  };
  return bus;
}

function box(el: Element, left: number, top: number, width: number, height: number): void {
  (el as HTMLElement).getBoundingClientRect = () =>
    ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top, toJSON() {} }) as DOMRect;
}

afterEach(() => {
  delete (globalThis as { appNative?: unknown }).appNative;
  document.body.replaceChildren();
});

describe('reading mirror messages', () => {
  it.each([
    [
      { html: '<div></div>', focus: 3, scroll: [[1, 10, 0]] },
      { html: '<div></div>', focus: 3, scroll: [[1, 10, 0]] },
    ],
    [
      { html: '', focus: -1, scroll: [] },
      { html: '', focus: -1, scroll: [] },
    ],
    [
      { html: '<div></div>', focus: 'x', scroll: [[1, 'a', 0], [-1, 0, 0], [2, 5, 6], 'z'] },
      { html: '<div></div>', focus: -1, scroll: [[2, 5, 6]] },
    ],
  ])('keeps what is well formed of %j', (payload, want) => {
    expect(readMirrorMessage(payload)).toEqual(want);
  });

  it.each([[null], ['<div>'], [{ html: 5 }], [{}]])('refuses %j', (payload) => {
    expect(readMirrorMessage(payload)).toBeNull();
  });
});

describe('the OSD page', () => {
  it('shows the mirror with its focus marks and sends clicks, right clicks and wheel turns back', () => {
    const bus = fakeBus();
    (globalThis as { appNative?: unknown }).appNative = { on: bus.on, send: bus.send };
    const page = mountReact(<OsdPage />);
    const html = `<div class="pl-layer" ${PLAYER_LAYER_ATTR}=""><div class="strip"><button class="card">One</button><button class="card">Two</button></div></div>`;
    act(() => bus.emit('osd-oglinda', { html, focus: 3, scroll: [] }));

    const root = page.container.querySelector('.pl-layer')!;
    const cards = root.querySelectorAll('.card');
    expect(cards[1].hasAttribute(FOCUS_ATTR)).toBe(true);
    expect(root.querySelector('.strip')!.hasAttribute(FOCUS_IN_ATTR)).toBe(true);

    box(cards[1], 400, 800, 200, 100);
    cards[1].dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: 450, clientY: 875 }));
    expect(bus.sent.at(-1)).toEqual(['osd-intrare', { tip: 'click', i: 3, fx: 0.25, fy: 0.75 }]);

    // An element without a box is clicked in its middle.
    cards[0].dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    expect(bus.sent.at(-1)).toEqual(['osd-intrare', { tip: 'click', i: 2, fx: 0.5, fy: 0.5 }]);

    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    cards[0].dispatchEvent(menu);
    expect(menu.defaultPrevented).toBe(true);
    expect(bus.sent.at(-1)).toEqual(['osd-intrare', { tip: 'inapoi' }]);

    const wheel = new WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: 3, deltaMode: 1 });
    cards[0].dispatchEvent(wheel);
    expect(wheel.defaultPrevented).toBe(true);
    expect(bus.sent.at(-1)).toEqual(['osd-intrare', { tip: 'roata', i: 2, dy: 120 }]);

    // Clicks outside the mirror are not sent.
    const count = bus.sent.length;
    document.body.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(bus.sent).toHaveLength(count);

    act(() => bus.emit('osd-oglinda', { html: '', focus: -1, scroll: [] }));
    expect(page.container.querySelector('.pl-layer')).toBeNull();
    page.unmount();
  });

  it('ignores malformed messages and keeps the last mirror', () => {
    const bus = fakeBus();
    (globalThis as { appNative?: unknown }).appNative = { on: bus.on, send: bus.send };
    const page = mountReact(<OsdPage />);
    act(() => bus.emit('osd-oglinda', { html: '<div class="keep">k</div>', focus: -1, scroll: [] }));
    act(() => bus.emit('osd-oglinda', { html: 42 }));
    expect(page.container.querySelector('.keep')).not.toBeNull();
    page.unmount();
  });
});

describe('the main window and the OSD window together', () => {
  beforeEach(() => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame', 'cancelAnimationFrame', 'Date'],
    });
  });
  afterEach(() => vi.useRealTimers());

  it('mirrors the layer as the user moves focus, and a click in the mirror presses the real card', async () => {
    const layer = document.createElement('div');
    layer.setAttribute(PLAYER_LAYER_ATTR, '');
    layer.innerHTML =
      '<div data-osd-sari=""></div><div class="strip"><div class="card" data-sn="" tabindex="0">A</div><div class="card" data-sn="" tabindex="0"><b>B</b></div></div>';
    document.body.appendChild(layer);
    const osdBox = document.createElement('div');
    document.body.appendChild(osdBox);

    const inputs: Handler[] = [];
    const shows: boolean[] = [];
    // The OSD window's input arrives through the bus; the mirror of the layer goes the other way.
    const osd = new OsdMirror(osdBox, { send: (_n, p) => inputs.forEach((h) => h(p)) });
    const host: MirrorHost = {
      send: (_n, p) => osd.show(readMirrorMessage(p)!),
      on: (_n, cb) => {
        inputs.push(cb);
        return () => {};
      },
      osdShow: (on) => shows.push(on),
      focusMain: () => {},
    };
    const stop = startLayerMirror(layer, { host, now: () => Date.now() });
    await vi.advanceTimersByTimeAsync(20);
    expect(shows).toEqual([true]);

    const real = layer.querySelectorAll<HTMLElement>('.card');
    real[0].focus();
    await vi.advanceTimersByTimeAsync(100);
    const mirrored = osdBox.querySelectorAll('.card');
    expect(mirrored[0].hasAttribute(FOCUS_ATTR)).toBe(true);

    const pressed: string[] = [];
    real[1].addEventListener('click', () => pressed.push('B'));
    mirrored[1].querySelector('b')!.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(pressed).toEqual(['B']);
    expect(document.activeElement).toBe(real[1]);
    await vi.advanceTimersByTimeAsync(100);
    expect(mirrored[1].hasAttribute(FOCUS_ATTR)).toBe(true);
    expect(elementList(osdBox.firstElementChild!).length).toBe(elementList(layer).length);

    stop();
    expect(osdBox.childNodes.length).toBe(0);
    expect(shows).toEqual([true, false]);
    osd.dispose();
  });

  it('after the rail slid by one card the mirror keeps its cards, marks the focused one and clicks press the same real card', async () => {
    const layer = document.createElement('div');
    layer.setAttribute(PLAYER_LAYER_ATTR, '');
    const card = (i: number) => `<div class="card" data-sn="" tabindex="0" ${MIRROR_KEY_ATTR}="c:${i}"><b>${i}</b></div>`;
    layer.innerHTML = `<div class="rail"><span class="spacer"></span>${[0, 1, 2, 3].map(card).join('')}<span class="spacer"></span></div>`;
    document.body.appendChild(layer);
    const osdBox = document.createElement('div');
    document.body.appendChild(osdBox);
    const inputs: Handler[] = [];
    const osd = new OsdMirror(osdBox, { send: (_n, p) => inputs.forEach((h) => h(p)) });
    const host: MirrorHost = {
      send: (_n, p) => osd.show(readMirrorMessage(p)!),
      on: (_n, cb) => {
        inputs.push(cb);
        return () => {};
      },
      osdShow: () => {},
      focusMain: () => {},
    };
    const stop = startLayerMirror(layer, { host, now: () => Date.now() });
    await vi.advanceTimersByTimeAsync(20);
    const mirroredBefore = Array.from(osdBox.querySelectorAll('.card'));

    // The window slides right: card 0 leaves the front, card 4 joins at the end, focus on card 2.
    const rail = layer.querySelector('.rail')!;
    rail.querySelector(`[${MIRROR_KEY_ATTR}="c:0"]`)!.remove();
    rail.lastElementChild!.insertAdjacentHTML('beforebegin', card(4));
    rail.querySelector<HTMLElement>(`[${MIRROR_KEY_ATTR}="c:2"]`)!.focus();
    await vi.advanceTimersByTimeAsync(100);

    const mirrored = Array.from(osdBox.querySelectorAll('.card'));
    expect(mirrored.map((el) => el.getAttribute(MIRROR_KEY_ATTR))).toEqual(['c:1', 'c:2', 'c:3', 'c:4']);
    expect(mirrored.slice(0, 3)).toEqual(mirroredBefore.slice(1));
    expect(osdBox.querySelector(`[${FOCUS_ATTR}]`)!.getAttribute(MIRROR_KEY_ATTR)).toBe('c:2');

    const pressed: string[] = [];
    for (const el of Array.from(layer.querySelectorAll('.card')))
      el.addEventListener('click', () => pressed.push(el.getAttribute(MIRROR_KEY_ATTR)!));
    mirrored[2].querySelector('b')!.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    mirrored[3].dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
    expect(pressed).toEqual(['c:3', 'c:4']);
    stop();
    osd.dispose();
  });
});
