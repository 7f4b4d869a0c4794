import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_PREFS, getPrefs, setPrefs } from '../../core/store/prefs';
import { findResume, saveResume } from '../../core/store/resume';
import { t } from '../../i18n';
import { dispatchBack, resetNavState } from '../../nav';
import { act, mountReact, type Mounted } from '../renderForTest';
import { getToasts } from '../toasts';
import type { PlayerProps, QueueItem } from './types';

// A fake video surface: one handle whose position the tests set, and a record of what was played.
const fake = vi.hoisted(() => {
  const state = {
    url: '',
    position: 0,
    duration: 0,
    paused: false,
    onError: undefined as undefined | ((t: string) => void),
    played: [] as string[],
    seeks: [] as [number, boolean][],
    restarts: 0,
    video: undefined as undefined | HTMLVideoElement,
    stall: undefined as undefined | ((s: string) => void),
    tracks: [] as { index: number; type: 'AUDIO' | 'TEXT'; language: string; label: string; activa: boolean }[],
    selected: [] as [string, number][],
    /** The Samsung player's callbacks once the screen opened it; `samsungOpened` counts the opens. */
    samsung: undefined as undefined | { onError(t: string): void; onEnd(): void; onReady(): void },
    samsungOpened: 0,
    samsungFormats: [] as string[],
  };
  const handle = {
    kind: 'native' as const,
    stats: () => ({ resolution: '1920x1080', bitrate: '', net: '' }),
    position: () => ({ position: state.position, duration: state.duration }),
    seek: (s: number, abs: boolean) => void state.seeks.push([s, abs]),
    togglePause: () => void (state.paused = !state.paused),
    setPaused: (p: boolean) => void (state.paused = p),
    paused: () => state.paused,
    destroy: () => {},
  };
  return { state, handle };
});

vi.mock('../../playback', () => ({
  attachVideoSurface: vi.fn(),
  detachVideoSurface: vi.fn(),
  playOnSurface: (url: string, onError: (t: string) => void) => {
    fake.state.onError = onError;
    if (url !== fake.state.url) fake.state.played.push(url);
    fake.state.url = url;
    return fake.handle;
  },
  stopSurface: () => void (fake.state.url = ''),
  restartSurface: (onError: (t: string) => void) => {
    fake.state.restarts++;
    fake.state.onError = onError;
    return fake.handle;
  },
  currentSurfaceUrl: () => fake.state.url,
  currentSurfaceHandle: () => (fake.state.url ? fake.handle : undefined),
  surfaceVideo: () => (fake.state.video ??= document.createElement('video')),
  setSurfaceAspect: vi.fn(),
  onStallState: (l: (s: string) => void) => {
    fake.state.stall = l;
    l('merge');
    return () => {};
  },
  createSamsungPlayer: (_slot: HTMLElement, _url: string, cb: { onError(t: string): void; onEnd(): void; onReady(): void }) => {
    fake.state.samsung = cb;
    fake.state.samsungOpened++;
    return {
      ...fake.handle,
      kind: 'avplay' as const,
      listTracks: () => fake.state.tracks,
      selectTrack: (type: string, i: number) => void fake.state.selected.push([type, i]),
      setPictureFormat: (f: string) => void fake.state.samsungFormats.push(f),
    };
  },
  listVideoTracks: () => fake.state.tracks,
  selectVideoTrack: (_v: HTMLVideoElement, type: string, i: number) => void fake.state.selected.push([type, i]),
  applyTrackPreferences: vi.fn(),
}));

// A connectivity monitor the tests switch by hand.
const net = vi.hoisted(() => ({ online: true, listeners: new Set<(o: boolean) => void>() }));
vi.mock('../../core/net/connectivity', () => ({
  isOnline: () => net.online,
  onConnectivity: (l: (o: boolean) => void) => {
    net.listeners.add(l);
    return () => net.listeners.delete(l);
  },
  requestConnectivityProbe: () => {},
  markPlaybackAlive: () => {},
}));

const { PlayerScreen } = await import('./PlayerScreen');

function channels(n: number, prefix = 'ch'): QueueItem[] {
  return Array.from({ length: n }, (_, i) => ({
    url: `http://tv.example/${prefix}${i + 1}.ts`,
    title: `${prefix.toUpperCase()} ${i + 1}`,
    num: i + 1,
  }));
}

function press(key: string, keyCode: number) {
  act(() => {
    window.dispatchEvent(new KeyboardEvent('keydown', { key, keyCode, bubbles: true, cancelable: true }));
  });
}
const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const setOnline = (online: boolean) =>
  act(() => {
    net.online = online;
    for (const l of [...net.listeners]) l(online);
  });

let view: Mounted | undefined;
function open(p: Partial<PlayerProps>) {
  const props: PlayerProps = { onClose: vi.fn(), ...p };
  view = mountReact(<PlayerScreen {...props} />);
  return props;
}
const q = (sel: string) => document.querySelector<HTMLElement>(sel);
const all = (sel: string) => Array.from(document.querySelectorAll<HTMLElement>(sel));

beforeEach(() => {
  vi.useFakeTimers();
  Object.assign(fake.state, {
    url: '',
    position: 0,
    duration: 0,
    paused: false,
    played: [],
    seeks: [],
    restarts: 0,
    tracks: [],
    selected: [],
    samsung: undefined,
    samsungOpened: 0,
    samsungFormats: [],
  });
  net.online = true;
  net.listeners.clear();
  resetNavState();
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  vi.useRealTimers();
  localStorage.clear();
  setPrefs({ ...DEFAULT_PREFS });
  delete (globalThis as { appNative?: unknown }).appNative;
});

describe('live keys and digit zapping', () => {
  it('typing 1, 2 on a queue of 50 channels plays channel 12 after 1.8 s', () => {
    const props = open({ live: true, queue: channels(50), queueIndex: 0, onIndexChange: vi.fn() });
    press('1', 49);
    press('2', 50);
    expect(q('.pl-digits__num')?.textContent).toBe('12');
    expect(q('.pl-digits__title')?.textContent).toBe('CH 12');
    tick(1799);
    expect(fake.state.url).toBe('http://tv.example/ch1.ts');
    tick(1);
    expect(fake.state.url).toBe('http://tv.example/ch12.ts');
    expect(props.onIndexChange).toHaveBeenCalledWith(11);
    expect(q('.pl-digits')).toBeNull();
  });

  it('typing 9, 9 on the same queue tells the user the number and the queue length', () => {
    open({ live: true, queue: channels(50) });
    press('9', 57);
    press('9', 57);
    expect(q('.pl-digits__title')?.textContent).toBe('No channel with this number');
    tick(1800);
    expect(getToasts().at(-1)?.text).toBe('Channel 99 does not exist here — this group has 50 channels.');
    expect(fake.state.url).toBe('http://tv.example/ch1.ts');
  });

  it('channel keys and Up/Down step through the queue and stop at its ends', () => {
    const props = open({ live: true, queue: channels(3), queueIndex: 1, onIndexChange: vi.fn() });
    press('PageDown', 34);
    expect(fake.state.url).toBe('http://tv.example/ch3.ts');
    press('ArrowDown', 40);
    expect(fake.state.url).toBe('http://tv.example/ch3.ts');
    press('ArrowUp', 38);
    press('PageUp', 33);
    press('PageUp', 33);
    expect(fake.state.url).toBe('http://tv.example/ch1.ts');
    expect(vi.mocked(props.onIndexChange!).mock.calls.map((c) => c[0])).toEqual([2, 1, 0]);
  });

  it('Stop and Back leave the player, once', () => {
    const props = open({ live: true, queue: channels(3) });
    press('MediaStop', 413);
    act(() => void dispatchBack());
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });
});

describe('VOD queue', () => {
  const season: QueueItem[] = [1, 2, 3].map((n) => ({
    url: `http://vod.example/series/e${n}.mkv`,
    title: `Episode ${n}`,
    resume: { kind: 'episode' as const, id: n, name: `Episode ${n}`, ext: 'mkv' },
  }));

  it('channel up 10 s into an episode restarts it; within 3 s it goes to the previous one', () => {
    open({ queue: season, queueIndex: 1 });
    fake.state.duration = 1200;
    fake.state.position = 10;
    press('PageUp', 33);
    expect(fake.state.seeks).toEqual([[0, true]]);
    expect(fake.state.url).toBe(season[1].url);
    fake.state.position = 2;
    press('PageUp', 33);
    expect(fake.state.url).toBe(season[0].url);
  });

  it('the countdown shows 15 s before the end; Back dismisses it and the end then stays on the episode', () => {
    const props = open({ queue: season, queueIndex: 0 });
    fake.state.duration = 1200;
    fake.state.position = 1184;
    tick(500);
    expect(q('.pl-countdown')).toBeNull();
    fake.state.position = 1185;
    tick(500);
    expect(q('.pl-countdown__n')?.textContent).toBe('Next episode in 15 s');
    expect(q('.pl-countdown__title')?.textContent).toBe('Episode 2');
    act(() => void dispatchBack());
    expect(q('.pl-countdown')).toBeNull();
    expect(props.onClose).not.toHaveBeenCalled();
    act(() => void fake.state.video!.dispatchEvent(new Event('ended')));
    expect(fake.state.url).toBe(season[0].url);
  });

  it('without a dismissal the end starts the next episode and drops the finished one from continue watching', () => {
    saveResume({ kind: 'episode', id: 1, name: 'Episode 1', url: season[0].url, positionMs: 600_000, durationMs: 1_200_000 });
    open({ queue: season, queueIndex: 0 });
    fake.state.duration = 1200;
    fake.state.position = 1199;
    act(() => void fake.state.video!.dispatchEvent(new Event('ended')));
    expect(fake.state.url).toBe(season[1].url);
    expect(findResume('episode', 1)).toBeUndefined();
  });

  it('a film stored at 5 min continues there once its metadata arrives', () => {
    saveResume({ kind: 'movie', id: 9, name: 'Film', url: 'http://vod.example/movie/9.mp4', positionMs: 300_000, durationMs: 5_400_000 });
    open({ url: 'http://vod.example/movie/9.mp4', title: 'Film', resume: { kind: 'movie', id: 9, name: 'Film' } });
    const v = fake.state.video!;
    Object.defineProperty(v, 'duration', { value: 5400, configurable: true });
    act(() => void v.dispatchEvent(new Event('loadedmetadata')));
    expect(v.currentTime).toBe(300);
  });

  it('the progress slider moves a pending target by a twentieth of the duration and seeks a second later', () => {
    open({ url: 'http://vod.example/movie/2.mp4', title: 'Film' });
    fake.state.duration = 1000;
    fake.state.position = 200;
    tick(500);
    const slider = q('[data-sn-propriu]')!;
    const right = () =>
      act(
        () => void slider.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', keyCode: 39, bubbles: true, cancelable: true })),
      );
    right();
    right();
    expect(slider.getAttribute('aria-valuetext')).toBe('05:00 / 16:40');
    tick(999);
    expect(fake.state.seeks).toEqual([]);
    tick(1);
    expect(fake.state.seeks).toEqual([[300, true]]);
    right();
    act(() => slider.click());
    expect(fake.state.seeks).toEqual([
      [300, true],
      [350, true],
    ]);
  });

  it('the position is saved every 10 s while the film plays', () => {
    open({ url: 'http://vod.example/movie/4.mp4', title: 'Film', resume: { kind: 'movie', id: 4, name: 'Film' } });
    fake.state.duration = 5400;
    fake.state.position = 125;
    tick(10_000);
    expect(findResume('movie', 4)).toMatchObject({ positionMs: 125_000, durationMs: 5_400_000, url: 'http://vod.example/movie/4.mp4' });
  });
});

describe('channel strip', () => {
  const groups = [
    { id: 'a', eticheta: 'News', numar: 40 },
    { id: 'b', eticheta: 'Sport', numar: 100 },
  ];
  const sport = channels(100, 'sp');

  it('Enter opens it on the playing card and draws only the cards near it', () => {
    open({ live: true, queue: channels(200), queueIndex: 120, grupe: groups, grupaCurenta: 'a', canaleDin: () => [] });
    press('Enter', 13);
    const cards = all('[data-strip-card]');
    expect(cards).toHaveLength(61);
    expect(cards[0].dataset.stripCard).toBe('90');
    expect(q('.strip__card.is-playing')?.getAttribute('aria-label')).toBe('CH 121 — now playing');
    expect(document.activeElement).toBe(q('[data-strip-card="120"]'));
    const spacers = all('.strip__spacer').map((s) => s.style.width);
    expect(spacers).toEqual([`${90 * 242}px`, `${(200 - 151) * 242}px`]);
  });

  it('switching group and choosing a channel there replaces the queue and tells the opener the group', () => {
    const props = open({
      live: true,
      queue: channels(40),
      queueIndex: 3,
      grupe: groups,
      grupaCurenta: 'a',
      canaleDin: (id) => (id === 'b' ? sport : []),
      onGrupa: vi.fn(),
      onIndexChange: vi.fn(),
    });
    press('Enter', 13);
    tick(600);
    act(() => void dispatchBack());
    expect(all('[data-strip-group]').map((p) => p.textContent)).toEqual(['News40', 'Sport100']);
    act(() => q('[data-strip-group="b"]')!.click());
    expect(q('.strip__title')?.textContent).toBe('100 channels');
    expect(q('.strip__card.is-playing')).toBeNull();
    tick(700);
    act(() => q('[data-strip-card="4"]')!.click());
    expect(props.onGrupa).toHaveBeenCalledWith('b');
    expect(props.onIndexChange).toHaveBeenLastCalledWith(4);
    expect(fake.state.url).toBe('http://tv.example/sp5.ts');
    expect(q('.strip')).toBeNull();
    // The new group is now the queue: the next channel is the group's sixth.
    press('PageDown', 34);
    expect(fake.state.url).toBe('http://tv.example/sp6.ts');
  });

  it('ignores a click in its first 500 ms and closes itself after 5 s without a key', () => {
    open({ live: true, queue: channels(10), queueIndex: 0 });
    press('Enter', 13);
    act(() => q('[data-strip-card="2"]')!.click());
    expect(fake.state.url).toBe('http://tv.example/ch1.ts');
    tick(4000);
    press('ArrowRight', 39);
    tick(4999);
    expect(q('.strip')).not.toBeNull();
    tick(1);
    expect(q('.strip')).toBeNull();
  });
});

describe('options menu', () => {
  const rowValue = (id: string) => q(`[data-opt="${id}"] .pl-row__value`)?.textContent;

  it('lists its rows and cycles the sleep timer and the picture format', () => {
    open({ live: true, queue: channels(5) });
    press('o', 79);
    expect(all('[data-opt]').map((r) => r.dataset.opt)).toEqual(['sleep', 'audioonly', 'aspect', 'info']);
    act(() => q('[data-opt="sleep"]')!.click());
    expect(rowValue('sleep')).toBe('15 min');
    act(() => q('[data-opt="sleep"]')!.click());
    expect(rowValue('sleep')).toBe('30 min');
    const seen = [getPrefs().aspect];
    for (let i = 0; i < 3; i++) {
      act(() => q('[data-opt="aspect"]')!.click());
      seen.push(getPrefs().aspect);
    }
    expect(seen).toEqual(['fit', 'fill', 'zoom', 'fit']);
    expect(rowValue('aspect')).toBe(t('aspect_fit'));
    act(() => q('[data-opt="audioonly"]')!.click());
    expect(q('.pl-audio-only')?.textContent).toContain('🎧');
    press('o', 79);
    expect(q('.pl-menu')).toBeNull();
  });

  it('the sleep timer closes the player when it runs out, with the menu closed', () => {
    const props = open({ live: true, queue: channels(5) });
    press('o', 79);
    act(() => q('[data-opt="sleep"]')!.click());
    act(() => void dispatchBack());
    expect(q('.pl-menu')).toBeNull();
    tick(15 * 60_000 - 1);
    expect(props.onClose).not.toHaveBeenCalled();
    tick(1);
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('offers the previous channel after a zap and returns to it', () => {
    open({ live: true, queue: channels(5), queueIndex: 0 });
    press('PageDown', 34);
    press('PageDown', 34);
    press('o', 79);
    expect(rowValue('prev')).toBe('CH 2');
    act(() => q('[data-opt="prev"]')!.click());
    expect(fake.state.url).toBe('http://tv.example/ch2.ts');
    expect(q('.pl-menu')).toBeNull();
  });

  it('offers start over for a catch-up channel with a programme on air', async () => {
    const now = Date.now() / 1000;
    const prog = { start: now - 600, stop: now + 600, title: 'News', startTxt: '2024-01-01 10:00' };
    const onDeLaInceput = vi.fn();
    open({
      live: true,
      queue: [{ url: 'http://tv.example/live/u/p/7.ts', title: 'Seven', sid: 7, arhiva: true }],
      epgDin: () => Promise.resolve([prog]),
      onDeLaInceput,
    });
    press('o', 79);
    await act(async () => {
      await Promise.resolve();
    });
    expect(rowValue('startover')).toBe('⏮');
    act(() => q('[data-opt="startover"]')!.click());
    expect(onDeLaInceput).toHaveBeenCalledWith(expect.objectContaining({ sid: 7 }), prog);
  });
});

describe('errors and the network', () => {
  it('an error on a steady connection stays until Retry', () => {
    open({ url: 'http://vod.example/movie/1.mp4', title: 'Film' });
    act(() => fake.state.onError!('stream indisponibil'));
    expect(q('.pl-error__hint')?.textContent).toBe('stream indisponibil');
    tick(30_000);
    expect(fake.state.restarts).toBe(0);
    act(() => q('[data-pl="retry"]')!.click());
    expect(fake.state.restarts).toBe(1);
    expect(q('.pl-error')).toBeNull();
  });

  it.each([
    ['refused', t('play_fail_refused')],
    ['not_found', t('play_fail_not_found')],
    ['no_video', t('play_fail_no_video')],
    ['something new', 'loading failed'],
  ])("an mpv failure of kind %s shows the player's own words", (kind, hint) => {
    const events: ((e: unknown) => void)[] = [];
    (globalThis as { mpvNative?: unknown }).mpvNative = {
      onEvent: (cb: (e: unknown) => void) => {
        events.push(cb);
        return () => {};
      },
    };
    open({ live: true, queue: channels(3) });
    act(() => events.forEach((cb) => cb({ type: 'error', text: 'loading failed', kind })));
    expect(q('.pl-error__title')?.textContent).toBe(t('playback_error'));
    expect(q('.pl-error__hint')?.textContent).toBe(hint);
    delete (globalThis as { mpvNative?: unknown }).mpvNative;
  });

  it('no video output is told in the player layer while the sound plays on, without an error layer', () => {
    const events: ((e: unknown) => void)[] = [];
    (globalThis as { mpvNative?: unknown }).mpvNative = {
      onEvent: (cb: (e: unknown) => void) => {
        events.push(cb);
        return () => {};
      },
    };
    open({ url: 'http://vod.example/movie/1.mp4', title: 'Film' });
    act(() => events.forEach((cb) => cb({ type: 'novideo', text: 'Failed initializing any suitable GPU context!' })));
    // Inside the player's layer, which the OSD window mirrors over mpv's own window.
    expect(q('[data-player-layer] .pl-no-video')?.textContent).toBe(
      t('no_video_output', { detail: 'Failed initializing any suitable GPU context!' }),
    );
    expect(q('.pl-error')).toBeNull();
    delete (globalThis as { mpvNative?: unknown }).mpvNative;
  });

  it('a network loss shows the offline layer; its return reloads after 1.2 s and keeps the position', () => {
    open({ url: 'http://vod.example/movie/1.mp4', title: 'Film' });
    fake.state.duration = 3000;
    fake.state.position = 700;
    setOnline(false);
    expect(q('.pl-error__title')?.textContent).toBe(t('net_offline'));
    setOnline(true);
    tick(1199);
    expect(fake.state.restarts).toBe(0);
    tick(1);
    expect(fake.state.restarts).toBe(1);
    expect(q('.pl-error')).toBeNull();
    const v = fake.state.video!;
    Object.defineProperty(v, 'duration', { value: 3000, configurable: true });
    act(() => void v.dispatchEvent(new Event('loadedmetadata')));
    expect(v.currentTime).toBe(700);
  });
});

describe('stalls, automatic retries, tracks and the information panel', () => {
  it('a stalled stream says it is still connecting, then shows the stalled layer with Retry', () => {
    open({ live: true, queue: channels(3) });
    act(() => fake.state.stall!('asteapta'));
    expect(q('.pl-status')?.textContent).toBe(t('still_connecting'));
    act(() => fake.state.stall!('mort'));
    expect(q('.pl-error__title')?.textContent).toBe(t('stream_stalled'));
    act(() => q('[data-pl="retry"]')!.click());
    expect(fake.state.restarts).toBe(1);
  });

  it('after the network came back, an error reloads by itself 3 s later, without Retry', () => {
    open({ live: true, queue: channels(3) });
    setOnline(false);
    setOnline(true);
    tick(1200);
    expect(fake.state.restarts).toBe(1);
    act(() => fake.state.onError!('timeout'));
    expect(q('.pl-error__hint')?.textContent).toBe('timeout');
    tick(3000);
    expect(fake.state.restarts).toBe(2);
    expect(q('.pl-error')).toBeNull();
  });

  it('the green key lists the audio tracks and a pick switches to it; Info shows the stream statistics', () => {
    fake.state.tracks = [
      { index: 0, type: 'AUDIO', language: 'en', label: 'English', activa: true },
      { index: 1, type: 'AUDIO', language: 'ro', label: 'Română', activa: false },
    ];
    open({ live: true, queue: channels(3) });
    press('F2', 404);
    expect(all('.pl-tracks [data-track]').map((b) => b.textContent)).toEqual(['✓English', 'Română']);
    act(() => q('.pl-tracks [data-track="1"]')!.click());
    expect(fake.state.selected).toEqual([['AUDIO', 1]]);
    expect(q('.pl-tracks')).toBeNull();
    press('i', 73);
    tick(500);
    expect(q('.pl-info')?.textContent).toContain(`${t('mi_video')}: 1920x1080`);
  });
});

describe('on a Samsung television', () => {
  beforeEach(() => {
    Object.assign(globalThis, { tizen: {}, webapis: { avplay: {} } });
  });
  afterEach(() => {
    delete (globalThis as { tizen?: unknown }).tizen;
    delete (globalThis as { webapis?: unknown }).webapis;
  });

  it('a film plays on the television’s own player, starts at its stored place, and changes picture format at once', () => {
    saveResume({ kind: 'movie', id: '7', name: 'Film', url: 'http://vod.example/movie/7.mp4', positionMs: 90_000, durationMs: 3_600_000 });
    open({ url: 'http://vod.example/movie/7.mp4', title: 'Film', resume: { kind: 'movie', id: '7', name: 'Film' } });
    expect(fake.state.samsungOpened).toBe(1);
    expect(fake.state.played).toEqual([]);
    expect(q('.pl-layer--samsung')).not.toBeNull();
    expect(q('.pl-backdrop')).toBeNull();
    act(() => fake.state.samsung!.onReady());
    expect(fake.state.seeks).toEqual([[90, true]]);
    act(() => setPrefs({ aspect: 'fill' }));
    expect(fake.state.samsungFormats).toEqual(['fit', 'fill']);
  });

  it('an error there offers Back but no Retry', () => {
    open({ url: 'http://vod.example/movie/7.mp4', title: 'Film' });
    act(() => fake.state.samsung!.onError('playback error'));
    expect(q('.pl-error')).not.toBeNull();
    expect(q('[data-pl="retry"]')).toBeNull();
    expect(q('[data-pl="back"]')).not.toBeNull();
  });
});

describe('controls bar bus', () => {
  function host() {
    const sent: [string, unknown][] = [];
    const listeners: ((p: unknown) => void)[] = [];
    (globalThis as { appNative?: unknown }).appNative = {
      send: (n: string, p: unknown) => void sent.push([n, p]),
      on: (n: string, cb: (p: unknown) => void) => {
        if (n === 'player-cmd') listeners.push(cb);
        return () => {};
      },
      toggleFullscreen: vi.fn(),
    };
    return { sent, cmd: (action: string) => act(() => listeners.forEach((l) => l({ action }))) };
  }

  it('publishes the live context, obeys prev, next, fav and back, and goes inactive on close', () => {
    const h = host();
    const liveCtx = { subtitle: 'News', favorite: true, hasPrev: false, hasNext: true, onPrev: vi.fn(), onNext: vi.fn(), onFav: vi.fn() };
    const props = open({ live: true, queue: channels(3), liveCtx });
    expect(h.sent.at(-1)).toEqual([
      'player-state',
      {
        active: true,
        live: true,
        paused: false,
        title: 'CH 1',
        position: 0,
        duration: 0,
        subtitle: 'News',
        favorite: true,
        hasPrev: false,
        hasNext: true,
      },
    ]);
    h.cmd('next');
    h.cmd('prev');
    h.cmd('fav');
    expect([liveCtx.onNext, liveCtx.onPrev, liveCtx.onFav].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
    h.cmd('back');
    h.cmd('back');
    expect(props.onClose).toHaveBeenCalledTimes(1);
    view!.unmount();
    view = undefined;
    expect(h.sent.at(-1)).toEqual(['player-state', { active: false, live: false, title: '' }]);
  });

  it('keeps publishing the position of a film while its own controls are hidden, for the bar', () => {
    const h = host();
    open({ url: 'http://vod.example/movie/9.mp4', title: 'Film' });
    fake.state.duration = 3600;
    fake.state.position = 100;
    tick(4500);
    expect(q('.vod-bar')).toBeNull();
    fake.state.position = 160;
    tick(500);
    expect(h.sent.at(-1)).toEqual([
      'player-state',
      { active: true, live: false, paused: false, title: 'Film', position: 160, duration: 3600 },
    ]);
  });

  it.each([
    ['with the OSD and bar windows, mpv pointer activity is left to the bar', true, false],
    ['without them, mpv pointer activity shows the live band', false, true],
  ])('%s', (_name, osdWindow, bandShown) => {
    host();
    const a = (globalThis as { appNative?: Record<string, unknown> }).appNative!;
    if (osdWindow) a.osdShow = vi.fn();
    const events: ((e: unknown) => void)[] = [];
    (globalThis as { mpvNative?: unknown }).mpvNative = {
      onEvent: (cb: (e: unknown) => void) => {
        events.push(cb);
        return () => {};
      },
      osc: vi.fn(),
    };
    open({ live: true, queue: channels(3) });
    tick(6000);
    expect(q('.live-band')).toBeNull();
    act(() => events.forEach((cb) => cb({ type: 'activity' })));
    expect(q('.live-band') !== null).toBe(bandShown);
    delete (globalThis as { mpvNative?: unknown }).mpvNative;
  });

  it('a right click on the picture is Back: it closes the channel strip, then leaves the player', () => {
    const events: ((e: unknown) => void)[] = [];
    (globalThis as { mpvNative?: unknown }).mpvNative = {
      onEvent: (cb: (e: unknown) => void) => {
        events.push(cb);
        return () => {};
      },
      osc: vi.fn(),
    };
    const props = open({ live: true, queue: channels(3) });
    press('Enter', 13);
    expect(q('[data-strip-card]')).not.toBeNull();
    const rightClick = () => act(() => events.forEach((cb) => cb({ type: 'back' })));
    rightClick();
    expect(q('[data-strip-card]')).toBeNull();
    expect(props.onClose).not.toHaveBeenCalled();
    rightClick();
    expect(props.onClose).toHaveBeenCalledTimes(1);
    delete (globalThis as { mpvNative?: unknown }).mpvNative;
  });

  it('follows a new queue index from the opener', () => {
    host();
    const props: PlayerProps = { live: true, queue: channels(5), queueIndex: 0, onClose: vi.fn() };
    view = mountReact(<PlayerScreen {...props} />);
    view.rerender(<PlayerScreen {...props} queueIndex={3} />);
    expect(fake.state.url).toBe('http://tv.example/ch4.ts');
  });
});
