import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createMpvHandle } from './mpv';

type G = { mpvNative?: Record<string, unknown> };

function install(members: Record<string, unknown>): Record<string, unknown> {
  const m = { available: true, ...members };
  (globalThis as G).mpvNative = m;
  return m;
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as G).mpvNative;
});

describe('mpv handle', () => {
  test('plays the URL alone, hides the element, and shows it again on destroy after stopping', () => {
    const m = install({ play: vi.fn(() => Promise.resolve(true)), stop: vi.fn(() => Promise.resolve(true)) });
    const video = document.createElement('video');
    const h = createMpvHandle(video, 'http://p.example/live/u/p/1.ts');
    expect(m.play).toHaveBeenCalledWith('http://p.example/live/u/p/1.ts');
    expect((m.play as ReturnType<typeof vi.fn>).mock.calls[0]).toHaveLength(1);
    expect(video.style.visibility).toBe('hidden');
    h.destroy();
    expect(m.stop).toHaveBeenCalledTimes(1);
    expect(video.style.visibility).toBe('');
  });

  test('polls stats and position every 500 ms and keeps the last good answers', async () => {
    let n = 0;
    const stats = vi.fn(() => {
      n++;
      if (n === 2) return Promise.reject(new Error('pipe'));
      if (n === 3) throw new Error('sync failure');
      return Promise.resolve({ resolution: '1920x1080', bitrate: `${n} Mbps`, net: '' });
    });
    const position = vi.fn(() => Promise.resolve({ position: n * 10, duration: 0 }));
    install({ play: vi.fn(), stats, position });
    const h = createMpvHandle(document.createElement('video'), 'http://p.example/a.ts');
    expect(h.stats()).toEqual({ resolution: '', bitrate: '', net: '' });
    await vi.advanceTimersByTimeAsync(499);
    expect(stats).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.stats()).toEqual({ resolution: '1920x1080', bitrate: '1 Mbps', net: '' });
    expect(h.position()).toEqual({ position: 10, duration: 0 });
    await vi.advanceTimersByTimeAsync(1000);
    expect(stats).toHaveBeenCalledTimes(3);
    expect(h.stats().bitrate).toBe('1 Mbps');
    expect(h.position()).toEqual({ position: 30, duration: 0 });
    await vi.advanceTimersByTimeAsync(500);
    expect(h.stats().bitrate).toBe('4 Mbps');
    h.destroy();
    await vi.advanceTimersByTimeAsync(2000);
    expect(stats).toHaveBeenCalledTimes(4);
  });

  test('a malformed answer keeps the previous values', async () => {
    const position = vi.fn().mockResolvedValueOnce({ position: 42, duration: 3600 }).mockResolvedValue('nonsense');
    install({ play: vi.fn(), position });
    const h = createMpvHandle(document.createElement('video'), 'http://p.example/m.mkv');
    await vi.advanceTimersByTimeAsync(1000);
    expect(position).toHaveBeenCalledTimes(2);
    expect(h.position()).toEqual({ position: 42, duration: 3600 });
  });

  test('seek and pause go to the bridge and the paused flag follows', () => {
    const m = install({ play: vi.fn(), seek: vi.fn(), pause: vi.fn(), setPaused: vi.fn() });
    const h = createMpvHandle(document.createElement('video'), 'http://p.example/m.mkv');
    h.seek(30, false);
    h.seek(600, true);
    expect(m.seek).toHaveBeenNthCalledWith(1, 30, false);
    expect(m.seek).toHaveBeenNthCalledWith(2, 600, true);
    h.togglePause();
    expect(m.pause).toHaveBeenCalledTimes(1);
    expect(h.paused()).toBe(true);
    h.setPaused(false);
    expect(m.setPaused).toHaveBeenCalledWith(false);
    expect(h.paused()).toBe(false);
  });

  test('without setPaused the toggle is used only when the state must change', () => {
    const m = install({ play: vi.fn(), pause: vi.fn() });
    const h = createMpvHandle(document.createElement('video'), 'http://p.example/m.mkv');
    h.setPaused(false);
    expect(m.pause).not.toHaveBeenCalled();
    h.setPaused(true);
    h.setPaused(true);
    expect(m.pause).toHaveBeenCalledTimes(1);
    expect(h.paused()).toBe(true);
  });

  test('failing and missing bridge calls leave the handle usable', async () => {
    const boom = () => {
      throw new Error('bridge gone');
    };
    install({ play: boom, seek: boom, pause: () => Promise.reject(new Error('no')), stop: boom });
    const h = createMpvHandle(document.createElement('video'), 'http://p.example/m.mkv');
    expect(() => {
      h.seek(10, false);
      h.togglePause();
      h.setPaused(false);
    }).not.toThrow();
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.stats()).toEqual({ resolution: '', bitrate: '', net: '' });
    expect(() => h.destroy()).not.toThrow();
    delete (globalThis as G).mpvNative;
    const bare = createMpvHandle(document.createElement('video'), 'http://p.example/m.mkv');
    expect(() => bare.togglePause()).not.toThrow();
    bare.destroy();
  });
});

describe('a recording', () => {
  test('is played by mpv by its id, and refused where there is no mpv', async () => {
    const { createEngine, BLOCKED_STREAM_TEXT } = await import('./create');
    const m = install({ play: vi.fn(() => Promise.resolve(true)), stop: vi.fn() });
    const errors: string[] = [];
    const made = createEngine(document.createElement('video'), 'ovzrec:4da338c1', (e) => errors.push(e));
    expect(made.engine).toBe('mpv');
    expect(m.play).toHaveBeenCalledWith('ovzrec:4da338c1');
    made.handle.destroy();
    const elsewhere = createEngine(document.createElement('video'), 'ovzrec:4da338c1', (e) => errors.push(e), { mpv: false });
    expect(elsewhere.engine).toBeUndefined();
    expect(errors).toEqual([BLOCKED_STREAM_TEXT]);
  });
});
