import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { StallState } from './types';

type Surface = typeof import('./surface');
type G = { mpvNative?: unknown; appNative?: unknown; tizen?: unknown };

const STREAM = 'http://panel.example/movie/u/p/1.mp4';
const OTHER = 'http://panel.example/movie/u/p/2.mp4';

let s: Surface;
let log: string[];
let play: ReturnType<typeof vi.spyOn>;
let pause: ReturnType<typeof vi.spyOn>;
let hidden = false;

function anchorAt(box: { left: number; top: number; width: number; height: number }): HTMLElement & { box: typeof box } {
  const el = document.createElement('div') as unknown as HTMLElement & { box: typeof box };
  el.box = box;
  el.getBoundingClientRect = () =>
    ({
      ...el.box,
      right: el.box.left + el.box.width,
      bottom: el.box.top + el.box.height,
      x: el.box.left,
      y: el.box.top,
      toJSON: () => '',
    }) as DOMRect;
  document.body.appendChild(el);
  return el;
}

function container(): HTMLElement {
  return document.querySelector('[data-video-surface]') as HTMLElement;
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  log = [];
  (globalThis as G).appNative = { log: (m: string) => log.push(m) };
  play = vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  pause = vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
  hidden = false;
  Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
  s = await import('./surface');
});

afterEach(() => {
  s.stopSurface();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (globalThis as G).mpvNative;
  delete (globalThis as G).appNative;
  delete (globalThis as G).tizen;
  document.body.innerHTML = '';
});

describe('the shared video surface', () => {
  test('attaching places one container over the anchor at the given layer, unmuted', () => {
    const video = s.surfaceVideo();
    video.muted = true;
    const owner = {};
    s.attachVideoSurface(owner, anchorAt({ left: 10.4, top: 20.6, width: 640.2, height: 360 }), { layer: 55 });
    const c = container();
    expect(c.style.cssText).toContain('position: fixed');
    expect([c.style.left, c.style.top, c.style.width, c.style.height]).toEqual(['10px', '21px', '640px', '360px']);
    expect(c.style.display).toBe('block');
    expect(c.style.zIndex).toBe('55');
    expect(video.muted).toBe(false);
    expect(document.querySelectorAll('video')).toHaveLength(1);
    expect(s.surfaceVideo()).toBe(video);
  });

  test('the positioning loop writes styles only when the rounded box changes', async () => {
    const a = anchorAt({ left: 0, top: 0, width: 1920, height: 1080 });
    s.attachVideoSurface({}, a);
    const c = container();
    let writes = 0;
    new MutationObserver((records) => (writes += records.length)).observe(c, { attributes: true, attributeFilter: ['style'] });
    a.box = { left: 0.3, top: 0.2, width: 1919.6, height: 1080.4 };
    await vi.advanceTimersByTimeAsync(1000);
    window.dispatchEvent(new Event('resize'));
    await vi.advanceTimersByTimeAsync(0);
    expect(writes).toBe(0);
    a.box = { left: 100, top: 50, width: 800, height: 450 };
    await vi.advanceTimersByTimeAsync(250);
    expect(writes).toBeGreaterThan(0);
    expect([c.style.left, c.style.top, c.style.width, c.style.height]).toEqual(['100px', '50px', '800px', '450px']);
  });

  test('a detach followed by an attach in the same turn keeps the stream playing', async () => {
    const first = {};
    const second = {};
    s.attachVideoSurface(first, anchorAt({ left: 0, top: 0, width: 400, height: 225 }));
    const h = s.playOnSurface(STREAM, vi.fn())!;
    const destroy = vi.spyOn(h, 'destroy');
    s.detachVideoSurface(first);
    s.attachVideoSurface(second, anchorAt({ left: 0, top: 0, width: 1920, height: 1080 }), { layer: 55 });
    await vi.advanceTimersByTimeAsync(100);
    expect(destroy).not.toHaveBeenCalled();
    expect(s.currentSurfaceUrl()).toBe(STREAM);
    expect(s.playOnSurface(STREAM, vi.fn())).toBe(h);
    expect(container().style.display).toBe('block');
    expect(container().style.width).toBe('1920px');
    // The old owner going away late changes nothing.
    s.detachVideoSurface(first);
    await vi.advanceTimersByTimeAsync(100);
    expect(s.currentSurfaceUrl()).toBe(STREAM);
  });

  test('a detach on its own shrinks at once, then stops playback and hides two frames later', async () => {
    const owner = {};
    s.attachVideoSurface(owner, anchorAt({ left: 50, top: 50, width: 400, height: 225 }));
    s.playOnSurface(STREAM, vi.fn());
    s.detachVideoSurface(owner);
    const c = container();
    expect([c.style.left, c.style.top, c.style.width, c.style.height]).toEqual(['0px', '0px', '1px', '1px']);
    expect(s.currentSurfaceUrl()).toBe(STREAM);
    await vi.advanceTimersByTimeAsync(0);
    expect(s.currentSurfaceUrl()).toBe('');
    expect(s.currentSurfaceHandle()).toBeUndefined();
    await vi.advanceTimersByTimeAsync(50);
    expect(c.style.display).toBe('none');
  });

  test('an attach between the detach and the hide keeps the surface shown', async () => {
    const owner = {};
    s.attachVideoSurface(owner, anchorAt({ left: 0, top: 0, width: 400, height: 225 }));
    s.detachVideoSurface(owner);
    await vi.advanceTimersByTimeAsync(0);
    s.attachVideoSurface({}, anchorAt({ left: 0, top: 0, width: 800, height: 450 }));
    await vi.advanceTimersByTimeAsync(100);
    expect(container().style.display).toBe('block');
  });

  test('a detach by an owner that is not current is ignored', async () => {
    s.attachVideoSurface({}, anchorAt({ left: 0, top: 0, width: 400, height: 225 }));
    s.playOnSurface(STREAM, vi.fn());
    s.detachVideoSurface({});
    await vi.advanceTimersByTimeAsync(100);
    expect(s.currentSurfaceUrl()).toBe(STREAM);
    expect(container().style.width).toBe('400px');
  });

  test('playing the same URL again returns the running handle without restarting it', () => {
    const h = s.playOnSurface(STREAM, vi.fn());
    expect(play).toHaveBeenCalledTimes(1);
    expect(s.playOnSurface(STREAM, vi.fn())).toBe(h);
    expect(play).toHaveBeenCalledTimes(1);
    expect(log.filter((l) => l.startsWith('motor:'))).toHaveLength(1);
  });

  test('each engine creation writes the engine line to the host log', () => {
    s.playOnSurface(STREAM, vi.fn());
    expect(log).toEqual(['motor: nativ hlsNativ=false hardware=false flux=alt']);
  });

  test('a video-element handle switches its source for a new URL', () => {
    const h = s.playOnSurface(STREAM, vi.fn())!;
    expect(s.playOnSurface(OTHER, vi.fn())).toBe(h);
    expect(s.surfaceVideo().getAttribute('src')).toBe(OTHER);
    expect(s.currentSurfaceUrl()).toBe(OTHER);
  });

  test('a private address reports the guard text and plays nothing', () => {
    const onError = vi.fn();
    const h = s.playOnSurface('http://192.168.1.20:8080/live/u/p/1.ts', onError)!;
    expect(onError).toHaveBeenCalledWith('Flux blocat: adresa duce in reteaua locala, nu la un server de streaming.');
    expect(s.surfaceVideo().hasAttribute('src')).toBe(false);
    expect(h.kind).toBe('native');
    expect(h.stats()).toEqual({ resolution: '', bitrate: '', net: '' });
    expect(h.position()).toEqual({ position: 0, duration: 0 });
    expect(() => {
      h.seek(10, true);
      h.togglePause();
      h.destroy();
    }).not.toThrow();
    expect(log).toEqual([]);
  });

  test('a playing element never swaps its source to a private address: the guard refuses it on a new handle', () => {
    const h = s.playOnSurface(STREAM, vi.fn())!;
    const swap = vi.spyOn(h, 'swap' as never);
    const onError = vi.fn();
    const next = s.playOnSurface('http://10.0.0.7/movie/u/p/9.mp4', onError)!;
    expect(swap).not.toHaveBeenCalled();
    expect(next).not.toBe(h);
    expect(onError).toHaveBeenCalledWith('Flux blocat: adresa duce in reteaua locala, nu la un server de streaming.');
    expect(s.surfaceVideo().getAttribute('src') ?? '').not.toContain('10.0.0.7');
  });

  test('errors reach the latest callback, and those of a stopped stream are dropped', () => {
    const first = vi.fn();
    const latest = vi.fn();
    s.playOnSurface(STREAM, first);
    s.playOnSurface(STREAM, latest);
    s.surfaceVideo().dispatchEvent(new Event('error'));
    expect(first).not.toHaveBeenCalled();
    expect(latest).toHaveBeenCalledWith('playback error');
    s.stopSurface();
    s.surfaceVideo().dispatchEvent(new Event('error'));
    expect(latest).toHaveBeenCalledTimes(1);
  });

  test('an empty URL stops; restart plays the same URL on a new handle; stop forgets it', () => {
    const h = s.playOnSurface(STREAM, vi.fn());
    const again = s.restartSurface(vi.fn());
    expect(again).toBeDefined();
    expect(again).not.toBe(h);
    expect(s.currentSurfaceUrl()).toBe(STREAM);
    expect(s.playOnSurface('', vi.fn())).toBeUndefined();
    expect(s.currentSurfaceUrl()).toBe('');
    expect(s.restartSurface(vi.fn())).toBeUndefined();
  });

  test('inside the desktop host mpv plays and stops when the surface is given up', async () => {
    const m = { available: true, play: vi.fn(), stop: vi.fn(), stats: vi.fn(), position: vi.fn() };
    (globalThis as G).mpvNative = m;
    const owner = {};
    s.attachVideoSurface(owner, anchorAt({ left: 0, top: 0, width: 1920, height: 1080 }), { layer: 55 });
    s.playOnSurface('http://panel.example/live/u/p/1.ts', vi.fn());
    expect(m.play).toHaveBeenCalledWith('http://panel.example/live/u/p/1.ts');
    expect(s.surfaceVideo().style.visibility).toBe('hidden');
    expect(log).toEqual(['motor: mpv hlsNativ=false hardware=false flux=ts']);
    s.detachVideoSurface(owner);
    await vi.advanceTimersByTimeAsync(0);
    expect(m.stop).toHaveBeenCalledTimes(1);
    expect(s.surfaceVideo().style.visibility).toBe('');
  });

  test('picture format: SD anamorphic fills even with "fit", and setSurfaceAspect reapplies', () => {
    s.attachVideoSurface({}, anchorAt({ left: 0, top: 0, width: 1920, height: 1080 }));
    const video = s.surfaceVideo();
    Object.defineProperty(video, 'videoWidth', { configurable: true, value: 720 });
    Object.defineProperty(video, 'videoHeight', { configurable: true, value: 576 });
    video.dispatchEvent(new Event('loadedmetadata'));
    expect(video.style.objectFit).toBe('contain');
    expect(video.style.transform).toMatch(/^scale\(1\.42\d*, 1\)$/);
    Object.defineProperty(video, 'videoWidth', { configurable: true, value: 1440 });
    Object.defineProperty(video, 'videoHeight', { configurable: true, value: 1080 });
    video.dispatchEvent(new Event('resize'));
    expect(video.style.transform).toBe('');
    s.setSurfaceAspect('cover');
    expect(video.style.objectFit).toBe('cover');
  });

  test('hiding the page pauses a page engine and showing it resumes it, even if the user had paused', () => {
    const h = s.playOnSurface(STREAM, vi.fn())!;
    h.setPaused(true);
    pause.mockClear();
    play.mockClear();
    hidden = true;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(pause).toHaveBeenCalled();
    hidden = false;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(play).toHaveBeenCalledTimes(1);
  });

  test('a destroyed handle is no longer suspended', () => {
    s.playOnSurface(STREAM, vi.fn());
    s.stopSurface();
    pause.mockClear();
    hidden = true;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(pause).not.toHaveBeenCalled();
  });

  test('on a TV the stall state follows the video element from each start', async () => {
    (globalThis as G).tizen = {};
    const seen: StallState[] = [];
    const off = s.onStallState((st) => seen.push(st));
    const video = s.surfaceVideo();
    Object.defineProperty(video, 'paused', { configurable: true, get: () => false });
    s.playOnSurface(STREAM, vi.fn());
    await vi.advanceTimersByTimeAsync(3000);
    expect(seen).toEqual(['merge', 'asteapta']);
    video.dispatchEvent(new Event('timeupdate'));
    await vi.advanceTimersByTimeAsync(1000);
    expect(seen.at(-1)).toBe('merge');
    await vi.advanceTimersByTimeAsync(12000);
    expect(seen.at(-1)).toBe('mort');
    s.playOnSurface(OTHER, vi.fn());
    expect(seen.at(-1)).toBe('merge');
    off();
  });

  test('off a TV the stall tracker stays quiet', async () => {
    const seen: StallState[] = [];
    s.onStallState((st) => seen.push(st));
    s.playOnSurface(STREAM, vi.fn());
    await vi.advanceTimersByTimeAsync(30000);
    expect(seen).toEqual(['merge']);
  });
});
