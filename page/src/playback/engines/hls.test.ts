import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createHlsHandle, type HlsClassLike, type HlsErrorData } from './hls';

type Listener = (event: string, data: never) => void;

// A stand-in for hls.js: records what the engine asks of it and lets the test fire events.
class FakeHls {
  static Events = { MANIFEST_PARSED: 'hlsManifestParsed', ERROR: 'hlsError', FRAG_BUFFERED: 'hlsFragBuffered' };
  static ErrorTypes = { NETWORK_ERROR: 'networkError', MEDIA_ERROR: 'mediaError' };
  static last: FakeHls | undefined;
  listeners = new Map<string, Listener[]>();
  startLoad = vi.fn();
  recoverMediaError = vi.fn();
  destroy = vi.fn();
  loadSource = vi.fn();
  attachMedia = vi.fn();
  levels = [
    { width: 1280, height: 720, bitrate: 850_000 },
    { width: 1920, height: 1080, bitrate: 4_250_000 },
  ];
  currentLevel = -1;
  bandwidthEstimate = 0;
  constructor(public config: Record<string, unknown>) {
    FakeHls.last = this;
  }
  on(event: string, l: Listener): void {
    this.listeners.set(event, [...(this.listeners.get(event) ?? []), l]);
  }
  emit(event: string, data?: unknown): void {
    for (const l of this.listeners.get(event) ?? []) l(event, data as never);
  }
  fatal(type: string, details = 'x'): void {
    this.emit(FakeHls.Events.ERROR, { type, details, fatal: true } satisfies HlsErrorData);
  }
}

const load = (): Promise<HlsClassLike> => Promise.resolve(FakeHls as unknown as HlsClassLike);

async function started(onError = vi.fn()) {
  const video = document.createElement('video');
  const play = vi.spyOn(video, 'play').mockResolvedValue(undefined);
  const handle = createHlsHandle(video, 'https://cdn.example/a.m3u8', onError, load);
  await vi.advanceTimersByTimeAsync(0);
  return { video, play, handle, onError, hls: FakeHls.last! };
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeHls.last = undefined;
});
afterEach(() => {
  vi.useRealTimers();
});

describe('HLS page player', () => {
  test('is created with the fixed options, loads the URL and plays once the manifest is parsed', async () => {
    const { hls, video, play } = await started();
    expect(hls.config).toEqual({
      lowLatencyMode: false,
      enableWorker: true,
      backBufferLength: 30,
      manifestLoadingMaxRetry: 4,
      levelLoadingMaxRetry: 4,
      fragLoadingMaxRetry: 6,
    });
    expect(hls.loadSource).toHaveBeenCalledWith('https://cdn.example/a.m3u8');
    expect(hls.attachMedia).toHaveBeenCalledWith(video);
    expect(play).not.toHaveBeenCalled();
    hls.emit(FakeHls.Events.MANIFEST_PARSED, {});
    expect(play).toHaveBeenCalledTimes(1);
  });

  test('retries four fatal network errors after 1, 2, 3 and 4 s; the fifth reports "stream indisponibil"', async () => {
    const { hls, onError } = await started();
    for (const pause of [1000, 2000, 3000, 4000]) {
      hls.fatal('networkError');
      const before = hls.startLoad.mock.calls.length;
      await vi.advanceTimersByTimeAsync(pause - 1);
      expect(hls.startLoad.mock.calls.length).toBe(before);
      await vi.advanceTimersByTimeAsync(1);
      expect(hls.startLoad.mock.calls.length).toBe(before + 1);
    }
    expect(onError).not.toHaveBeenCalled();
    hls.fatal('networkError');
    expect(onError).toHaveBeenCalledWith('stream indisponibil');
  });

  test('recovers two fatal media errors; the third reports "eroare media"', async () => {
    const { hls, onError } = await started();
    hls.fatal('mediaError');
    hls.fatal('mediaError');
    expect(hls.recoverMediaError).toHaveBeenCalledTimes(2);
    expect(onError).not.toHaveBeenCalled();
    hls.fatal('mediaError');
    expect(hls.recoverMediaError).toHaveBeenCalledTimes(2);
    expect(onError).toHaveBeenCalledWith('eroare media');
  });

  test('a buffered fragment resets both counters', async () => {
    const { hls, onError } = await started();
    for (let i = 0; i < 4; i++) hls.fatal('networkError');
    hls.fatal('mediaError');
    hls.fatal('mediaError');
    hls.emit(FakeHls.Events.FRAG_BUFFERED, {});
    hls.fatal('networkError');
    hls.fatal('mediaError');
    expect(onError).not.toHaveBeenCalled();
  });

  test.each([
    [{ type: 'keySystemError', details: 'keySystemNoKeys', fatal: true }, 'keySystemNoKeys'],
    [{ type: 'otherError', fatal: true }, 'playback error'],
  ])('another fatal error reports its detail text: %j', async (data, text) => {
    const { hls, onError } = await started();
    hls.emit(FakeHls.Events.ERROR, data);
    expect(onError).toHaveBeenCalledWith(text);
  });

  test('non-fatal errors are left to the library', async () => {
    const { hls, onError } = await started();
    hls.emit(FakeHls.Events.ERROR, { type: 'networkError', details: 'fragLoadError', fatal: false });
    expect(onError).not.toHaveBeenCalled();
    expect(hls.startLoad).not.toHaveBeenCalled();
  });

  test('destroy cancels a pending reload and destroys the player', async () => {
    const { hls, handle } = await started();
    hls.fatal('networkError');
    handle.destroy();
    await vi.advanceTimersByTimeAsync(5000);
    expect(hls.startLoad).not.toHaveBeenCalled();
    expect(hls.destroy).toHaveBeenCalledTimes(1);
  });

  test('destroyed before the library arrives, no player is made', async () => {
    const video = document.createElement('video');
    const handle = createHlsHandle(video, 'https://cdn.example/a.m3u8', vi.fn(), load);
    handle.destroy();
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeHls.last).toBeUndefined();
  });

  test('stats read the level when the element has no size yet, and the bandwidth estimate', async () => {
    const { hls, handle } = await started();
    expect(handle.stats()).toEqual({ resolution: '', bitrate: '', net: '' });
    hls.currentLevel = 1;
    hls.bandwidthEstimate = 12_345_678;
    expect(handle.stats()).toEqual({ resolution: '1920x1080', bitrate: '4.3 Mbps', net: '12.3 Mb/s' });
    hls.currentLevel = 0;
    expect(handle.stats().bitrate).toBe('850 Kbps');
    expect(handle.kind).toBe('hls');
  });
});
