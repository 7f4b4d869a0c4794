import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_PREFS, setPrefs } from '../../core/store/prefs';
import { findResume, saveResume } from '../../core/store/resume';
import { t } from '../../i18n';
import type { EngineEvent, EngineListener } from '../../playback/events';
import type { PlayerHandle, StallState, TrackInfo } from '../../playback/types';
import { statusView } from './display';
import { PlaybackSession, type SessionEngines, type SessionOptions } from './session';
import type { QueueItem } from './types';

const net = vi.hoisted(() => ({ online: true, listeners: new Set<(o: boolean) => void>(), probes: 0 }));
vi.mock('../../core/net/connectivity', () => ({
  isOnline: () => net.online,
  onConnectivity: (l: (o: boolean) => void) => {
    net.listeners.add(l);
    return () => net.listeners.delete(l);
  },
  requestConnectivityProbe: () => void net.probes++,
  markPlaybackAlive: () => {},
}));

/** A handle over a position the test sets; `throwing` makes every call throw, as a closing bridge does. */
function fakeHandle(kind: PlayerHandle['kind'] = 'native') {
  const h = {
    position: 0,
    duration: 0,
    paused: false,
    throwing: false,
    seeks: [] as [number, boolean][],
    selected: [] as [string, number][],
    tracks: [] as TrackInfo[],
    destroyed: 0,
  };
  const guard = <T>(fn: () => T): T => {
    if (h.throwing) throw new Error('bridge gone');
    return fn();
  };
  const handle: PlayerHandle = {
    kind,
    stats: () => guard(() => ({ resolution: '1280x720', bitrate: '', net: '' })),
    position: () => guard(() => ({ position: h.position, duration: h.duration })),
    seek: (s, abs) => guard(() => void h.seeks.push([s, abs])),
    togglePause: () => guard(() => void (h.paused = !h.paused)),
    setPaused: (p) => guard(() => void (h.paused = p)),
    paused: () => guard(() => h.paused),
    destroy: () => void h.destroyed++,
  };
  return { h, handle };
}

function fakeEngines() {
  const surface = fakeHandle();
  const video = document.createElement('video');
  const rec = {
    url: '',
    played: [] as string[],
    restarts: 0,
    onError: undefined as undefined | ((text: string) => void),
    stall: undefined as undefined | ((s: StallState) => void),
    host: undefined as undefined | EngineListener,
    samsung: undefined as undefined | ReturnType<typeof fakeHandle>,
    samsungCb: undefined as undefined | { onError(text: string): void; onEnd(): void; onReady(): void },
    samsungOpens: 0,
    samsungRefuses: false,
    formats: [] as string[],
  };
  const engines: SessionEngines = {
    play: (url, onError) => {
      rec.onError = onError;
      if (url !== rec.url) rec.played.push(url);
      rec.url = url;
      return surface.handle;
    },
    restart: (onError) => {
      rec.restarts++;
      rec.onError = onError;
      return surface.handle;
    },
    stop: () => void (rec.url = ''),
    currentUrl: () => rec.url,
    currentHandle: () => (rec.url ? surface.handle : undefined),
    video: () => video,
    listVideoTracks: () => [],
    selectVideoTrack: () => {},
    applyTrackPreferences: () => {},
    onStall: (l) => {
      rec.stall = l;
      return () => (rec.stall = undefined);
    },
    createSamsung: (_slot, _url, cb) => {
      rec.samsungOpens++;
      if (rec.samsungRefuses) return undefined;
      rec.samsung = fakeHandle('avplay');
      rec.samsung.handle.listTracks = () => rec.samsung!.h.tracks;
      rec.samsung.handle.selectTrack = (type, i) => void rec.samsung!.h.selected.push([type, i]);
      rec.samsung.handle.setPictureFormat = (f) => void rec.formats.push(f);
      rec.samsungCb = cb;
      return rec.samsung.handle;
    },
    hostEvents: (emit) => {
      rec.host = emit;
      return () => (rec.host = undefined);
    },
    videoEvents: () => () => {},
  };
  return { engines, rec, surface: surface.h, video };
}

const films = (n: number): QueueItem[] =>
  Array.from({ length: n }, (_, i) => ({
    url: `http://vod.example/ep${i + 1}.mp4`,
    title: `Ep ${i + 1}`,
    resume: { kind: 'episode' as const, id: String(i + 1), name: `Ep ${i + 1}` },
  }));
const channels = (n: number): QueueItem[] =>
  Array.from({ length: n }, (_, i) => ({ url: `http://tv.example/${i + 1}.ts`, title: `Ch ${i + 1}` }));

function session(over: Partial<SessionOptions> = {}) {
  const e = fakeEngines();
  const calls = { activity: 0, sleep: 0, index: [] as number[], engine: [] as EngineEvent[] };
  const s = new PlaybackSession({
    queue: channels(3),
    index: 0,
    live: true,
    hasQueue: true,
    useSamsung: false,
    engines: e.engines,
    slot: () => null,
    ensureSurface: () => {},
    display: () => ({ controls: true, info: false, bus: false }),
    onIndexChange: (i) => void calls.index.push(i),
    onActivity: () => void calls.activity++,
    onEngineEvent: (ev) => void calls.engine.push(ev),
    onSleep: () => void calls.sleep++,
    ...over,
  });
  s.start();
  return { s, ...e, calls };
}

const tick = (ms: number) => vi.advanceTimersByTime(ms);
const setOnline = (online: boolean) => {
  net.online = online;
  for (const l of [...net.listeners]) l(online);
};

let open: PlaybackSession | undefined;
beforeEach(() => {
  vi.useFakeTimers();
  net.online = true;
  net.listeners.clear();
  net.probes = 0;
});
afterEach(() => {
  open?.dispose();
  open = undefined;
  vi.useRealTimers();
  localStorage.clear();
  setPrefs({ ...DEFAULT_PREFS });
});

describe('automatic retries and the network', () => {
  it('after a network loss, the next three errors reload by themselves 3 s later; the fourth stays', () => {
    const { s, rec } = session();
    open = s;
    setOnline(false);
    expect(s.getState().offline).toBe(true);
    setOnline(true);
    tick(1200);
    expect(rec.restarts).toBe(1);
    for (let i = 1; i <= 3; i++) {
      rec.onError!('timeout');
      expect(s.getState().error).toBe('timeout');
      tick(3000);
      expect(rec.restarts).toBe(1 + i);
      expect(s.getState().error).toBe('');
    }
    rec.onError!('timeout');
    tick(60_000);
    expect(rec.restarts).toBe(4);
    expect(s.getState().error).toBe('timeout');
  });

  it('a stall is shown as the tracker reports it, asks for a probe, and a return of the network reloads it', () => {
    const { s, rec } = session();
    open = s;
    rec.stall!('asteapta');
    expect(statusView({ ...s.getState() }).loading).toBe('still_connecting');
    rec.stall!('mort');
    expect(statusView({ ...s.getState() }).error?.titleKey).toBe('stream_stalled');
    expect(net.probes).toBe(2);
    setOnline(true);
    tick(1200);
    expect(rec.restarts).toBe(1);
    expect(s.getState().stall).toBe('merge');
  });
});

describe('engines', () => {
  it('an engine that throws never reaches the caller: controls do nothing and readers read zero', () => {
    const { s, surface } = session({ queue: films(2), live: false });
    open = s;
    surface.throwing = true;
    expect(() => {
      s.togglePause();
      s.seekBy(10);
      s.setPaused(true);
      s.stepBack();
      tick(1000);
    }).not.toThrow();
    expect(s.readPos()).toEqual({ position: 0, duration: 0 });
  });

  it.each<[string, EngineEvent, (st: ReturnType<PlaybackSession['getState']>) => unknown, unknown]>([
    [
      'a named failure in the player own words',
      { type: 'error', text: 'loading failed', kind: 'refused' },
      (st) => st.error,
      t('play_fail_refused'),
    ],
    ['an unnamed failure in mpv words', { type: 'error', text: 'loading failed' }, (st) => st.error, 'loading failed'],
    ['no video output with its reason', { type: 'novideo', text: 'no GPU' }, (st) => st.noVideo, 'no GPU'],
    ['a live stream that ends as an error', { type: 'ended' }, (st) => st.error, 'playback error'],
  ])('mpv events: %s', (_name, ev, read, expected) => {
    const { s, rec } = session();
    open = s;
    rec.host!(ev);
    expect(read(s.getState())).toBe(expected);
  });

  it('pointer activity and right clicks over mpv go to the screen', () => {
    const { s, rec, calls } = session();
    open = s;
    rec.host!({ type: 'activity' });
    rec.host!({ type: 'back' });
    expect(calls.engine.map((e) => e.type)).toEqual(['activity', 'back']);
  });
});

describe('queue, end and resume', () => {
  it('the end of an episode drops it from continue watching and starts the next; a live zap remembers the channel before', () => {
    saveResume({ kind: 'episode', id: '1', name: 'Ep 1', url: 'http://vod.example/ep1.mp4', positionMs: 60_000, durationMs: 1_200_000 });
    const vod = session({ queue: films(2), live: false });
    vod.rec.host!({ type: 'ended' });
    expect(findResume('episode', '1')).toBeUndefined();
    expect(vod.rec.url).toBe('http://vod.example/ep2.mp4');
    vod.s.dispose();

    const tv = session();
    open = tv.s;
    tv.s.liveStep(1);
    tv.s.goToPrevious();
    expect(tv.rec.played).toEqual(['http://tv.example/1.ts', 'http://tv.example/2.ts', 'http://tv.example/1.ts']);
    expect(tv.calls.index).toEqual([1, 0]);
  });

  it('a zap gate can hold a live zap back and let it go later; released streams start again on the next item', () => {
    const tv = session();
    open = tv.s;
    const held: (() => void)[] = [];
    tv.s.setZapGate((to, go) => {
      if (to.url !== 'http://tv.example/3.ts') return false;
      held.push(go);
      return true;
    });
    tv.s.liveStep(1);
    tv.s.liveStep(1);
    // Ch 3 waits for the gate: nothing changed yet.
    expect(tv.s.getState().index).toBe(1);
    expect(tv.rec.played).toEqual(['http://tv.example/1.ts', 'http://tv.example/2.ts']);
    held[0]();
    expect(tv.s.getState().index).toBe(2);
    expect(tv.rec.url).toBe('http://tv.example/3.ts');
    // Letting the stream go closes it; the same channel shown from elsewhere starts at once.
    tv.s.releaseStream();
    expect(tv.rec.url).toBe('');
    expect(tv.s.getState().spinner).toBe(true);
    const queue = tv.s.getState().queue.map((q, i) => (i === 2 ? { ...q, url: 'ovzrec:r1' } : q));
    tv.s.goTo(2, queue);
    expect(tv.rec.url).toBe('ovzrec:r1');
  });

  it('a stored position is sought once mpv has loaded the film, and saved again on leaving', () => {
    saveResume({ kind: 'episode', id: '1', name: 'Ep 1', url: 'http://vod.example/ep1.mp4', positionMs: 300_000, durationMs: 1_200_000 });
    const { s, rec, surface } = session({ queue: films(1), live: false, hasQueue: false });
    rec.host!({ type: 'loaded' });
    expect(surface.seeks).toEqual([[300, true]]);
    Object.assign(surface, { position: 420, duration: 1200 });
    s.dispose();
    expect(findResume('episode', '1')?.positionMs).toBe(420_000);
  });

  it('the sleep timer ends the session after its step, and a press past the longest step turns it off', () => {
    const { s, calls } = session();
    open = s;
    s.cycleSleep(Date.now());
    tick(15 * 60_000 - 1);
    expect(calls.sleep).toBe(0);
    tick(1);
    expect(calls.sleep).toBe(1);
    for (let i = 0; i < 6; i++) s.cycleSleep(Date.now());
    expect(s.getState().sleepAt).toBe(0);
  });
});

describe('the Samsung player', () => {
  it('plays films on its own plane, picks the preferred tracks and continues at the stored place when ready', () => {
    setPrefs({ audioLang: 'ron' });
    saveResume({ kind: 'episode', id: '1', name: 'Ep 1', url: 'http://vod.example/ep1.mp4', positionMs: 120_000, durationMs: 1_200_000 });
    const { s, rec } = session({ queue: films(1), live: false, hasQueue: false, useSamsung: true });
    open = s;
    expect(s.getState().onSamsung).toBe(true);
    expect(s.getState().spinner).toBe(true);
    rec.samsung!.h.tracks = [
      { index: 0, type: 'AUDIO', language: 'eng', label: 'English', activa: true },
      { index: 1, type: 'AUDIO', language: 'ron', label: 'Română', activa: false },
    ];
    rec.samsungCb!.onReady();
    expect(s.getState().spinner).toBe(false);
    expect(rec.samsung!.h.selected).toEqual([['AUDIO', 1]]);
    expect(rec.samsung!.h.seeks).toEqual([[120, true]]);
    expect(rec.played).toEqual([]);
  });

  it('a retry opens the item again on a new player; a player that cannot open falls back to the surface', () => {
    const { s, rec } = session({ queue: films(1), live: false, hasQueue: false, useSamsung: true });
    open = s;
    const first = rec.samsung!;
    rec.samsungCb!.onError('playback error');
    expect(s.getState().error).toBe('playback error');
    rec.samsungRefuses = true;
    s.reload();
    expect(first.h.destroyed).toBe(1);
    expect(rec.samsungOpens).toBe(2);
    expect(s.getState().onSamsung).toBe(false);
    expect(rec.played).toEqual(['http://vod.example/ep1.mp4']);
  });

  it('changes the picture format of the playing item at once', () => {
    const { s, rec } = session({ queue: films(1), live: false, hasQueue: false, useSamsung: true });
    open = s;
    s.setPictureFormat('fill');
    expect(rec.formats).toEqual(['fill']);
  });
});
