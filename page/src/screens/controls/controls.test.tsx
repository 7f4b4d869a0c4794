import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { t } from '../../i18n';
import { act, mountReact } from '../renderForTest';
import { ControlsBar } from './ControlsBar';
import { barTime, BarVisibility, HIDE_AFTER_MS, readPlayerState, seekFraction } from './model';

describe('time text of the bar', () => {
  it.each([
    [0, '0:00'],
    [9.9, '0:09'],
    [65, '1:05'],
    [600, '10:00'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3723, '1:02:03'],
    [36000 + 61, '10:01:01'],
    [-5, '0:00'],
    [NaN, '0:00'],
  ])('%s seconds read %s', (s, text) => {
    expect(barTime(s)).toBe(text);
  });
});

describe('reading the player state', () => {
  it('keeps the live context when present and leaves it out when absent', () => {
    expect(
      readPlayerState({
        active: true,
        live: true,
        title: 'News',
        subtitle: 'Info',
        favorite: true,
        hasPrev: false,
        hasNext: true,
        position: 0,
        duration: 0,
      }),
    ).toEqual({
      active: true,
      live: true,
      title: 'News',
      subtitle: 'Info',
      favorite: true,
      hasPrev: false,
      hasNext: true,
      position: 0,
      duration: 0,
    });
    expect(readPlayerState({ active: true, live: false, title: 'Film', position: 12, duration: 5400 })).toEqual({
      active: true,
      live: false,
      title: 'Film',
      position: 12,
      duration: 5400,
    });
  });

  it.each([[null], ['x'], [{ active: 'yes', title: 'x' }], [{ active: false, live: true, title: 'x' }]])(
    'treats %j as an inactive player',
    (p) => {
      expect(readPlayerState(p).active).toBe(false);
    },
  );

  it('turns a bad position or duration into 0', () => {
    const s = readPlayerState({ active: true, title: 1, position: -3, duration: Infinity });
    expect([s.title, s.position, s.duration]).toEqual(['', 0, 0]);
  });

  it('maps a click to a fraction of the line, within its ends', () => {
    expect(seekFraction(150, 100, 200)).toBe(0.25);
    expect(seekFraction(50, 100, 200)).toBe(0);
    expect(seekFraction(400, 100, 200)).toBe(1);
    expect(seekFraction(150, 100, 0)).toBe(0);
  });
});

describe('bar window visibility', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows on activity while the player is active and hides 4 s after the last activity', () => {
    const shows: boolean[] = [];
    const v = new BarVisibility({ show: (on) => shows.push(on) });
    v.activity();
    expect(shows).toEqual([]);
    v.setActive(true);
    v.activity();
    vi.advanceTimersByTime(3000);
    v.activity();
    vi.advanceTimersByTime(HIDE_AFTER_MS - 1);
    expect(shows).toEqual([true, true]);
    vi.advanceTimersByTime(1);
    expect(shows).toEqual([true, true, false]);
  });

  it('hides at once when the player closes, and its pending timer does nothing later', () => {
    const shows: boolean[] = [];
    const v = new BarVisibility({ show: (on) => shows.push(on) });
    v.setActive(true);
    v.activity();
    v.setActive(false);
    vi.advanceTimersByTime(10_000);
    expect(shows).toEqual([true, false]);
  });
});

describe('the controls bar page', () => {
  type Handler = (p: unknown) => void;
  let handlers: Map<string, Handler>;
  let eventSubs: Handler[];
  let calls: Array<[string, ...unknown[]]>;

  beforeEach(() => {
    vi.useFakeTimers();
    handlers = new Map();
    eventSubs = [];
    calls = [];
    (globalThis as Record<string, unknown>).appNative = {
      on: (name: string, cb: Handler) => {
        handlers.set(name, cb);
        return () => handlers.delete(name);
      },
      send: (name: string, payload: unknown) => calls.push(['send', name, payload]),
      controlsShow: (on: boolean) => calls.push(['controlsShow', on]),
    };
    (globalThis as Record<string, unknown>).mpvNative = {
      onEvent: (cb: Handler) => {
        eventSubs.push(cb);
        return () => eventSubs.splice(eventSubs.indexOf(cb), 1);
      },
      seek: (secs: number, abs: boolean) => calls.push(['seek', secs, abs]),
      pause: () => calls.push(['pause']),
      volume: (v: number) => calls.push(['volume', v]),
    };
  });

  afterEach(() => {
    vi.useRealTimers();
    delete (globalThis as Record<string, unknown>).appNative;
    delete (globalThis as Record<string, unknown>).mpvNative;
    document.body.replaceChildren();
  });

  const state = (p: Record<string, unknown>) => act(() => handlers.get('player-state')!(p));
  const button = (root: HTMLElement, tip: string) => root.querySelector<HTMLButtonElement>(`button[title="${tip}"]`)!;

  it('draws nothing until the player is active, then shows the live set with dimmed steps', () => {
    const page = mountReact(<ControlsBar />);
    expect(page.container.querySelector('.ctl-strip')).toBeNull();
    state({
      active: true,
      live: true,
      title: 'Sport 1',
      subtitle: 'Football',
      favorite: true,
      hasPrev: false,
      hasNext: true,
      position: 0,
      duration: 0,
    });
    const root = page.container;
    expect(root.querySelector('.ctl-title')!.textContent).toBe('Sport 1');
    expect(root.querySelector('.ctl-subtitle')!.textContent).toBe('Football');
    expect(button(root, t('prev_channel')).classList.contains('ctl-dim')).toBe(true);
    expect(button(root, t('next_channel')).classList.contains('ctl-dim')).toBe(false);
    expect(button(root, t('favorite')).textContent).toBe('★');
    expect(root.querySelector('.ctl-seek')).toBeNull();
    expect(root.querySelector('.ctl-time')).toBeNull();
    expect(button(root, '-10s')).toBeNull();

    for (const [tip, action] of [
      [t('back'), 'back'],
      [t('prev_channel'), 'prev'],
      [t('next_channel'), 'next'],
      [t('favorite'), 'fav'],
      [t('fullscreen'), 'fullscreen'],
    ]) {
      act(() => button(root, tip).click());
      expect(calls.filter((c) => c[0] === 'send').at(-1)).toEqual(['send', 'player-cmd', { action }]);
    }
    page.unmount();
  });

  it('shows the VOD set, the time and the seek line, and sends seeks, pause and volume straight to mpv', () => {
    const page = mountReact(<ControlsBar />);
    state({ active: true, live: false, title: 'Film', position: 754, duration: 5400 });
    const root = page.container;
    expect(root.querySelector('.ctl-time')!.textContent).toBe('12:34 / 1:30:00');
    expect(button(root, t('favorite')).textContent).toBe('☆');
    expect(button(root, t('prev_channel'))).toBeNull();

    act(() => button(root, '-10s').click());
    act(() => button(root, t('play_pause')).click());
    act(() => button(root, '+10s').click());
    const line = root.querySelector<HTMLElement>('.ctl-seek')!;
    line.getBoundingClientRect = () =>
      ({ left: 0, width: 1000, top: 0, height: 6, right: 1000, bottom: 6, x: 0, y: 0, toJSON() {} }) as DOMRect;
    act(() => line.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: 250 })));

    const slider = root.querySelector<HTMLInputElement>('.ctl-volume')!;
    expect(slider.value).toBe('100');
    act(() => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      setter.call(slider, '35');
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });

    expect(calls.filter((c) => ['seek', 'pause', 'volume'].includes(c[0]))).toEqual([
      ['seek', -10, false],
      ['pause'],
      ['seek', 10, false],
      ['seek', 1350, true],
      ['volume', 35],
    ]);
    page.unmount();
  });

  it('shows its window on activity events and mouse moves, hides it 4 s later and at once when the player closes', () => {
    const page = mountReact(<ControlsBar />);
    const shows = () => calls.filter((c) => c[0] === 'controlsShow').map((c) => c[1]);
    act(() => eventSubs.forEach((cb) => cb({ type: 'activity' })));
    expect(shows()).toEqual([]);

    state({ active: true, live: true, title: 'Sport 1', position: 0, duration: 0 });
    act(() => eventSubs.forEach((cb) => cb({ type: 'activity' })));
    act(() => eventSubs.forEach((cb) => cb({ type: 'loaded' })));
    expect(shows()).toEqual([true]);
    act(() => vi.advanceTimersByTime(2000));
    act(() => document.dispatchEvent(new MouseEvent('mousemove')));
    act(() => vi.advanceTimersByTime(3999));
    expect(shows()).toEqual([true, true]);
    act(() => vi.advanceTimersByTime(1));
    expect(shows()).toEqual([true, true, false]);

    act(() => document.dispatchEvent(new MouseEvent('mousemove')));
    state({ active: false, live: false, title: '' });
    expect(shows()).toEqual([true, true, false, true, false]);
    expect(page.container.querySelector('.ctl-strip')).toBeNull();
    act(() => vi.advanceTimersByTime(10_000));
    expect(shows()).toEqual([true, true, false, true, false]);
    page.unmount();
  });
});
