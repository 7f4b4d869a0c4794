import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridgeSource } from '../../scripts/build-bridge.mjs';

// The bridge script the host injects into every web view, built as the host's build builds it and
// run here against a fake page API.
let SCRIPT = '';
beforeAll(async () => {
  SCRIPT = await bridgeSource();
}, 60_000);

type Handler = (e: { event: string; payload: unknown }) => void;
type Listen = { name: string; handler: Handler; unlisten: ReturnType<typeof vi.fn>; release: () => void };

type MpvNative = {
  available: boolean;
  play(url: string, live?: unknown): Promise<boolean>;
  stop(): Promise<boolean>;
  onEvent(cb: (p: unknown) => void): () => void;
  [member: string]: unknown;
};
type AppNative = {
  available: boolean;
  isControls: boolean;
  isOsd: boolean;
  on(name: string, cb: (p: unknown) => void): () => void;
  send(name: string, payload: unknown): void;
  log(m: unknown): void;
  [member: string]: unknown;
};
type W = { __OVZ__?: unknown; mpvNative?: MpvNative; appNative?: AppNative };
const w = window as unknown as W;

function fakeApi() {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const returned: Promise<unknown>[] = [];
  const listens: Listen[] = [];
  const emitted: { name: string; payload: unknown }[] = [];
  let holdListens = false;
  const api = {
    invoke: vi.fn((cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args });
      const p = Promise.resolve({ answered: cmd });
      returned.push(p);
      return p;
    }),
    listen: vi.fn((name: string, handler: Handler) => {
      const unlisten = vi.fn(() => {
        const i = listens.indexOf(entry);
        if (i >= 0) listens.splice(i, 1);
      });
      let release = () => {};
      const promise = new Promise<() => void>((resolve) => {
        release = () => resolve(unlisten);
      });
      const entry: Listen = { name, handler, unlisten, release };
      listens.push(entry);
      if (!holdListens) release();
      return promise;
    }),
    emit: vi.fn((name: string, payload: unknown) => {
      emitted.push({ name, payload });
      return Promise.resolve();
    }),
    convertFileSrc: (p: string) => `asset://localhost/${p}`,
  };
  return {
    api,
    calls,
    returned,
    listens,
    emitted,
    holdListens(on: boolean) {
      holdListens = on;
    },
    fire(name: string, payload: unknown) {
      for (const l of listens.filter((x) => x.name === name)) l.handler({ event: name, payload });
    },
    sent(cmd: string) {
      return calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
}

// Animation frames by hand, so a case can count requests and run exactly one frame at a time.
let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;
let frameRequests: number;
function runFrame() {
  const due = [...frames.values()];
  frames.clear();
  for (const cb of due) cb(performance.now());
}

let fake: ReturnType<typeof fakeApi>;
let rect: { left: number; top: number; width: number; height: number };

function load(search = '') {
  window.history.replaceState(null, '', `/index.html${search}`);
  w.__OVZ__ = fake.api;
  new Function(SCRIPT.replace('__MPV_DISPONIBIL__', 'true'))();
  return { mpv: w.mpvNative as MpvNative, app: w.appNative as AppNative };
}

function addVideo() {
  const v = document.createElement('video');
  v.getBoundingClientRect = () =>
    ({ ...rect, x: rect.left, y: rect.top, right: rect.left + rect.width, bottom: rect.top + rect.height, toJSON: () => rect }) as DOMRect;
  document.body.appendChild(v);
  return v;
}

// Plays `url`, lets the debounce fire and mpv report it loaded.
function playLoaded(mpv: MpvNative, url = 'http://p.example/s/1.ts') {
  void mpv.play(url, true);
  vi.advanceTimersByTime(100);
  fake.fire('mpv-event', { type: 'loaded' });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  frames = new Map();
  nextFrame = 0;
  frameRequests = 0;
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => {
    frameRequests++;
    frames.set(++nextFrame, cb);
    return nextFrame;
  });
  vi.stubGlobal('cancelAnimationFrame', (id: number) => frames.delete(id));
  Object.defineProperty(window, 'innerWidth', { value: 1000, configurable: true });
  Object.defineProperty(window, 'innerHeight', { value: 500, configurable: true });
  rect = { left: 100, top: 50, width: 400, height: 200 };
  fake = fakeApi();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  document.body.innerHTML = '';
  delete w.__OVZ__;
  delete w.mpvNative;
  delete w.appNative;
});

describe('windows', () => {
  it('defines nothing when the page API is missing', () => {
    window.history.replaceState(null, '', '/index.html');
    new Function(SCRIPT.replace('__MPV_DISPONIBIL__', 'true'))();
    expect(w.mpvNative).toBeUndefined();
    expect(w.appNative).toBeUndefined();
  });

  it('logs one start-up line with the user agent in the main window', async () => {
    const { mpv, app } = load();
    expect(fake.calls).toEqual([{ cmd: 'jurnal_pagina', args: { mesaj: 'pornire: ' + navigator.userAgent } }]);
    expect([mpv.available, app.available, app.isControls, app.isOsd]).toEqual([true, true, false, false]);
  });

  it('runs no positioning loop and logs no start-up line in the controls bar', () => {
    const { mpv, app } = load('?controls=1');
    addVideo();
    playLoaded(mpv);
    runFrame();
    expect([app.isControls, app.isOsd]).toEqual([true, false]);
    expect(frameRequests).toBe(0);
    expect(fake.sent('jurnal_pagina')).toEqual([]);
    expect(fake.sent('mpv_set_rect')).toEqual([]);
  });

  it('treats the OSD window as a controls window that never requests a frame', () => {
    const { mpv, app } = load('?lang=ro&osd=1');
    addVideo();
    playLoaded(mpv);
    void mpv.stop();
    vi.advanceTimersByTime(300);
    expect([app.isControls, app.isOsd]).toEqual([true, true]);
    expect(frameRequests).toBe(0);
    expect(fake.sent('jurnal_pagina')).toEqual([]);
  });
});

describe('zapping', () => {
  it('sends one mpv_play for the last of three calls within 100 ms, with its live flag', async () => {
    const { mpv } = load();
    await expect(mpv.play('http://p.example/a.ts', false)).resolves.toBe(true);
    vi.advanceTimersByTime(40);
    void mpv.play('http://p.example/b.ts', false);
    vi.advanceTimersByTime(40);
    void mpv.play('http://p.example/c.ts', 1);
    vi.advanceTimersByTime(99);
    expect(fake.sent('mpv_play')).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(fake.sent('mpv_play')).toEqual([{ url: 'http://p.example/c.ts', live: true }]);
    vi.advanceTimersByTime(1000);
    expect(fake.sent('mpv_play')).toHaveLength(1);
  });

  it.each([
    { loaded: true, synthetic: [{ type: 'loaded' }] },
    { loaded: false, synthetic: [] },
  ])('keeps the stream on stop then replay of the same URL (loaded: $loaded)', ({ loaded, synthetic }) => {
    const { mpv } = load();
    void mpv.play('http://p.example/s/1.ts', true);
    vi.advanceTimersByTime(100);
    if (loaded) fake.fire('mpv-event', { type: 'loaded' });
    const seen: unknown[] = [];
    mpv.onEvent((p) => seen.push(p));
    const before = fake.calls.length;
    void mpv.stop();
    vi.advanceTimersByTime(299);
    void mpv.play('http://p.example/s/1.ts', true);
    vi.advanceTimersByTime(2000);
    expect(fake.calls.slice(before).filter((c) => c.cmd !== 'mpv_set_rect')).toEqual([]);
    expect(seen).toEqual(synthetic);
  });

  it('stops 300 ms after stop() when no play follows', () => {
    const { mpv } = load();
    playLoaded(mpv);
    void mpv.stop();
    vi.advanceTimersByTime(299);
    expect(fake.sent('mpv_stop')).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(fake.sent('mpv_stop')).toEqual([{}]);
    // The stream is gone: the same URL is opened again.
    void mpv.play('http://p.example/s/1.ts', true);
    vi.advanceTimersByTime(100);
    expect(fake.sent('mpv_play')).toHaveLength(2);
  });

  it('cancels a pending play on stop', () => {
    const { mpv } = load();
    void mpv.play('http://p.example/s/1.ts', true);
    void mpv.stop();
    vi.advanceTimersByTime(1000);
    expect(fake.sent('mpv_play')).toEqual([]);
    expect(fake.sent('mpv_stop')).toEqual([{}]);
  });

  it.each(['error', 'ended'])('opens the same URL again after an %s event', (type) => {
    const { mpv } = load();
    playLoaded(mpv);
    fake.fire('mpv-event', { type });
    void mpv.play('http://p.example/s/1.ts', false);
    vi.advanceTimersByTime(99);
    expect(fake.sent('mpv_play')).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(fake.sent('mpv_play')).toEqual([
      { url: 'http://p.example/s/1.ts', live: true },
      { url: 'http://p.example/s/1.ts', live: false },
    ]);
  });

  it('hides the picture on a retry but keeps the current URL', () => {
    const { mpv } = load();
    addVideo();
    playLoaded(mpv);
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toMatchObject({ visible: true });
    fake.fire('mpv-event', { type: 'retry' });
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toEqual({ fx: 0, fy: 0, fw: 0, fh: 0, visible: false });
    const seen: unknown[] = [];
    mpv.onEvent((p) => seen.push(p));
    void mpv.play('http://p.example/s/1.ts', true);
    vi.advanceTimersByTime(500);
    expect(fake.sent('mpv_play')).toHaveLength(1);
    expect(seen).toEqual([]);
  });

  it('keeps the video window away while a stream plays without any video output, until the next channel', () => {
    const { mpv } = load();
    addVideo();
    playLoaded(mpv, 'http://p.example/s/1.ts');
    fake.fire('mpv-event', { type: 'novideo', text: 'no output' });
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toEqual({ fx: 0, fy: 0, fw: 0, fh: 0, visible: false });
    fake.fire('mpv-event', { type: 'loaded' });
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toMatchObject({ visible: false });
    playLoaded(mpv, 'http://p.example/s/2.ts');
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toMatchObject({ visible: true });
  });

  it('hides the picture of the channel being left in the call that changes it, not a frame later', () => {
    const { mpv } = load();
    addVideo();
    playLoaded(mpv);
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toMatchObject({ visible: true });
    void mpv.play('http://p.example/s/2.ts', true);
    expect(fake.sent('mpv_set_rect').at(-1)).toEqual({ fx: 0, fy: 0, fw: 0, fh: 0, visible: false });
    expect(fake.sent('mpv_play')).toHaveLength(1);
    // The same URL again changes nothing, and the next frame sends no second hide.
    const count = fake.sent('mpv_set_rect').length;
    void mpv.play('http://p.example/s/2.ts', true);
    runFrame();
    expect(fake.sent('mpv_set_rect')).toHaveLength(count);
  });

  it('keeps the picture hidden when the stream being left reports loaded during the debounce', () => {
    const { mpv } = load();
    addVideo();
    playLoaded(mpv, 'http://p.example/s/a.ts');
    runFrame();
    // Next: b is sent to mpv; back at once: a waits out the debounce while mpv still loads b.
    void mpv.play('http://p.example/s/b.ts', true);
    vi.advanceTimersByTime(100);
    void mpv.play('http://p.example/s/a.ts', true);
    fake.fire('mpv-event', { type: 'loaded' });
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toMatchObject({ visible: false });
    vi.advanceTimersByTime(100);
    expect(fake.sent('mpv_play').map((a) => (a as { url: string }).url)).toEqual([
      'http://p.example/s/a.ts',
      'http://p.example/s/b.ts',
      'http://p.example/s/a.ts',
    ]);
    fake.fire('mpv-event', { type: 'loaded' });
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toMatchObject({ visible: true });
  });

  it('hands every mpv event to the subscribers in order, past a failing one and not after removal', () => {
    const { mpv } = load();
    const seen: string[] = [];
    mpv.onEvent(() => {
      throw new Error('subscriber bug');
    });
    const off = mpv.onEvent((p) => seen.push(`a:${JSON.stringify(p)}`));
    mpv.onEvent((p) => seen.push(`b:${JSON.stringify(p)}`));
    fake.fire('mpv-event', { type: 'progress', pos: 3 });
    off();
    fake.fire('mpv-event', null);
    expect(seen).toEqual(['a:{"type":"progress","pos":3}', 'b:{"type":"progress","pos":3}', 'b:{}']);
  });

  it.each([
    ['http://p.example/live/u/p/1.m3u8?token=x', 'http://p.example/live/u/p/1.ts?token=x'],
    ['http://p.example/live/u/p/1.m3u8', 'http://p.example/live/u/p/1.ts'],
    ['http://p.example/LIVE/u/p/1.M3U8?a=1', 'http://p.example/LIVE/u/p/1.ts?a=1'],
    ['http://p.example/movie/u/p/1.m3u8?token=x', 'http://p.example/movie/u/p/1.m3u8?token=x'],
    ['http://p.example/live/u/p/1.m3u8/index', 'http://p.example/live/u/p/1.m3u8/index'],
    ['http://p.example/live/u/p/1.m3u8#frag', 'http://p.example/live/u/p/1.m3u8#frag'],
    ['http://p.example/live/.m3u8', 'http://p.example/live/.m3u8'],
    ['http://p.example/live/u/p/1.ts', 'http://p.example/live/u/p/1.ts'],
  ])('rewrites Xtream live HLS addresses to the direct stream: %s', (url, expected) => {
    const { mpv } = load();
    void mpv.play(url, true);
    vi.advanceTimersByTime(100);
    expect(fake.sent('mpv_play')).toEqual([{ url: expected, live: true }]);
  });
});

describe('positioning loop', () => {
  it('sends the rectangle as viewport fractions, keyed on four decimals but at full precision', () => {
    const { mpv } = load();
    addVideo();
    rect = { left: 123.456789, top: 50, width: 400, height: 200 };
    playLoaded(mpv);
    runFrame();
    expect(fake.sent('mpv_set_rect')).toEqual([{ fx: 0.123456789, fy: 0.1, fw: 0.4, fh: 0.4, visible: true }]);
  });

  it('sends nothing for a move that changes no fraction in its fourth decimal', () => {
    const { mpv } = load();
    addVideo();
    playLoaded(mpv);
    runFrame();
    rect = { left: 100.04, top: 50.02, width: 400.04, height: 200.02 };
    runFrame();
    expect(fake.sent('mpv_set_rect')).toHaveLength(1);
    rect = { ...rect, left: 100.06 };
    runFrame();
    expect(fake.sent('mpv_set_rect')).toHaveLength(2);
    expect(fake.sent('mpv_set_rect')[1]).toMatchObject({ fx: 0.10006, visible: true });
  });

  it.each([
    { width: 1.9, height: 200, visible: false },
    { width: 400, height: 1.5, visible: false },
    { width: 0, height: 0, visible: false },
    { width: 2, height: 2, visible: true },
  ])('counts a $width x $height video as visible: $visible', ({ width, height, visible }) => {
    const { mpv } = load();
    addVideo();
    rect = { left: 10, top: 10, width, height };
    playLoaded(mpv);
    runFrame();
    const sent = fake.sent('mpv_set_rect');
    expect(sent).toHaveLength(1);
    expect(sent[0].visible).toBe(visible);
    if (!visible) expect(sent[0]).toEqual({ fx: 0, fy: 0, fw: 0, fh: 0, visible: false });
  });

  it('keeps the picture hidden until mpv reports the stream loaded, and without a video element', () => {
    const { mpv } = load();
    void mpv.play('http://p.example/s/1.ts', true);
    vi.advanceTimersByTime(100);
    runFrame();
    expect(fake.sent('mpv_set_rect')).toEqual([{ fx: 0, fy: 0, fw: 0, fh: 0, visible: false }]);
    fake.fire('mpv-event', { type: 'loaded' });
    runFrame();
    expect(fake.sent('mpv_set_rect')).toHaveLength(1);
    addVideo();
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toMatchObject({ visible: true });
  });

  it('runs exactly one more pass after the stop completes, hiding the picture, then ends', () => {
    const { mpv } = load();
    addVideo();
    playLoaded(mpv);
    runFrame();
    void mpv.stop();
    runFrame(); // the stop is still deferred
    expect(fake.sent('mpv_set_rect')).toHaveLength(1);
    vi.advanceTimersByTime(300);
    expect(frames.size).toBe(1);
    runFrame();
    expect(fake.sent('mpv_set_rect').at(-1)).toEqual({ fx: 0, fy: 0, fw: 0, fh: 0, visible: false });
    expect(frames.size).toBe(0);
    const requests = frameRequests;
    vi.advanceTimersByTime(1000);
    expect(frameRequests).toBe(requests);
  });

  it('keeps a single frame request however many plays arrive', () => {
    const { mpv } = load();
    void mpv.play('http://p.example/a.ts', true);
    void mpv.play('http://p.example/b.ts', true);
    void mpv.play('http://p.example/c.ts', true);
    expect(frames.size).toBe(1);
  });

  it('survives a failing positioning pass and tries again on the next frame', () => {
    const { mpv } = load();
    const v = addVideo();
    playLoaded(mpv);
    v.getBoundingClientRect = () => {
      throw new Error('detached');
    };
    runFrame();
    expect(frames.size).toBe(1);
  });
});

describe('appNative.on', () => {
  it('delivers payloads and unlistens when switched off', async () => {
    const { app } = load();
    const seen: unknown[] = [];
    const off = app.on('player-state', (p) => seen.push(p));
    const entry = fake.listens.find((l) => l.name === 'player-state')!;
    fake.fire('player-state', { playing: true });
    await fake.api.listen.mock.results.at(-1)!.value; // the bridge has taken its unlisten function
    off();
    expect(seen).toEqual([{ playing: true }]);
    expect(entry.unlisten).toHaveBeenCalledTimes(1);
    expect(fake.listens).not.toContain(entry);
  });

  it('unlistens at once when switched off before the listen call resolved', async () => {
    const { app } = load();
    fake.holdListens(true);
    const off = app.on('osd-oglinda', () => {});
    off();
    const entry = fake.listens.find((l) => l.name === 'osd-oglinda')!;
    expect(entry.unlisten).not.toHaveBeenCalled();
    entry.release();
    await fake.api.listen.mock.results.at(-1)!.value;
    expect(entry.unlisten).toHaveBeenCalledTimes(1);
    off();
    expect(entry.unlisten).toHaveBeenCalledTimes(1);
  });
});

describe('recordings', () => {
  it('plays a recording by its id through the recorder, debounced like a channel, never as a URL', () => {
    const { mpv } = load();
    void mpv.play('ovzrec:r-17', false);
    vi.advanceTimersByTime(100);
    expect(fake.sent('rec_play')).toEqual([{ id: 'r-17', from: 0 }]);
    expect(fake.sent('mpv_play')).toEqual([]);
    // A bare scheme names nothing: it goes to mpv's guarded path like any other text.
    void mpv.play('ovzrec:', false);
    vi.advanceTimersByTime(100);
    expect(fake.sent('mpv_play')).toEqual([{ url: 'ovzrec:', live: false }]);
  });

  it("lets only the recorder's own commands through record()", async () => {
    const { app } = load();
    await expect((app.record as (n: string, a: unknown) => Promise<unknown>)('app_exit', {})).rejects.toThrow();
    expect(fake.sent('app_exit')).toEqual([]);
  });
});

describe('members', () => {
  const api = (m: unknown) => m as (...args: unknown[]) => unknown;
  const cases: [string, (mpv: MpvNative, app: AppNative) => unknown, string, Record<string, unknown>][] = [
    ['mpvNative.stats()', (m) => api(m.stats)(), 'mpv_stats', {}],
    ['mpvNative.pause()', (m) => api(m.pause)(), 'mpv_pause', {}],
    ['mpvNative.setPaused(1)', (m) => api(m.setPaused)(1), 'mpv_set_pause', { paused: true }],
    ['mpvNative.setPaused(undefined)', (m) => api(m.setPaused)(), 'mpv_set_pause', { paused: false }],
    ['mpvNative.position()', (m) => api(m.position)(), 'mpv_position', {}],
    ['mpvNative.seek(-10)', (m) => api(m.seek)(-10), 'mpv_seek', { secs: -10, absolute: false }],
    ['mpvNative.seek(90, "yes")', (m) => api(m.seek)(90, 'yes'), 'mpv_seek', { secs: 90, absolute: true }],
    ['mpvNative.osc("bar")', (m) => api(m.osc)('bar'), 'mpv_osc', { mode: 'bar' }],
    ['mpvNative.volume(35)', (m) => api(m.volume)(35), 'mpv_volume', { value: 35 }],
    ['appNative.controlsShow(1)', (_, a) => api(a.controlsShow)(1), 'controls_show', { on: true }],
    ['appNative.osdShow(0)', (_, a) => api(a.osdShow)(0), 'osd_show', { on: false }],
    ['appNative.exit()', (_, a) => api(a.exit)(), 'app_exit', {}],
    ['appNative.setFullscreen("x")', (_, a) => api(a.setFullscreen)('x'), 'set_fullscreen', { on: true }],
    ['appNative.toggleFullscreen()', (_, a) => api(a.toggleFullscreen)(), 'toggle_fullscreen', {}],
    ['appNative.isFullscreen()', (_, a) => api(a.isFullscreen)(), 'is_fullscreen', {}],
    ['appNative.focusMain()', (_, a) => api(a.focusMain)(), 'focus_main', {}],
    ['appNative.checkUpdate()', (_, a) => api(a.checkUpdate)(), 'update_check', {}],
    ['appNative.setAllowedHost("p.example")', (_, a) => api(a.setAllowedHost)('p.example'), 'set_allowed_host', { host: 'p.example' }],
    ['appNative.setAllowedHost("")', (_, a) => api(a.setAllowedHost)(''), 'set_allowed_host', { host: null }],
    ['appNative.setAllowedHost()', (_, a) => api(a.setAllowedHost)(), 'set_allowed_host', { host: null }],
    ['appNative.dohInfo()', (_, a) => api(a.dohInfo)(), 'doh_info', {}],
    ['appNative.dohSet(3)', (_, a) => api(a.dohSet)(3), 'doh_set', { id: 3 }],
    ['appNative.installUpdate()', (_, a) => api(a.installUpdate)(), 'update_install', {}],
    ['appNative.record("rec_list")', (_, a) => api(a.record)('rec_list', {}), 'rec_list', {}],
    ['appNative.record("rec_stop", …)', (_, a) => api(a.record)('rec_stop', { id: 'r1' }), 'rec_stop', { id: 'r1' }],
  ];

  it.each(cases)('%s invokes its command with the exact arguments and returns the invoke promise', (_name, call, cmd, args) => {
    const { mpv, app } = load('?controls=1');
    const result = call(mpv, app);
    expect(fake.calls).toEqual([{ cmd, args }]);
    expect(result).toBe(fake.returned[0]);
  });

  it.each([
    [42, '42'],
    [null, 'null'],
    [{ a: 1 }, '[object Object]'],
    ['text', 'text'],
  ])('log(%s) sends its argument as text', (m, mesaj) => {
    const { app } = load('?controls=1');
    expect(app.log(m)).toBeUndefined();
    expect(fake.calls).toEqual([{ cmd: 'jurnal_pagina', args: { mesaj } }]);
  });

  it('swallows failures of log and send', async () => {
    const { app } = load('?controls=1');
    const unconvertible = {
      toString() {
        throw new Error('no text');
      },
    };
    expect(() => app.log(unconvertible)).not.toThrow();
    fake.api.invoke.mockImplementationOnce(() => {
      throw new Error('bridge gone');
    });
    expect(() => app.log('x')).not.toThrow();
    fake.api.invoke.mockImplementationOnce(() => Promise.reject(new Error('refused')));
    expect(() => app.log('y')).not.toThrow();
    fake.api.emit.mockImplementationOnce(() => {
      throw new Error('bus gone');
    });
    expect(() => app.send('player-cmd', { a: 1 })).not.toThrow();
    fake.api.emit.mockImplementationOnce(() => Promise.reject(new Error('refused')));
    expect(() => app.send('player-cmd', { a: 2 })).not.toThrow();
    await Promise.resolve();
  });

  it('sends bus events with their payload', () => {
    const { app } = load('?controls=1');
    app.send('player-cmd', { cmd: 'seek', secs: 10 });
    expect(fake.emitted).toEqual([{ name: 'player-cmd', payload: { cmd: 'seek', secs: 10 } }]);
  });

  it('installUpdate listens to the progress events before invoking the install', () => {
    const { app } = load('?controls=1');
    const progress: unknown[] = [];
    const result = api(app.installUpdate)((p: unknown) => progress.push(p));
    expect(fake.api.listen).toHaveBeenLastCalledWith('update://progress', expect.any(Function));
    expect(fake.calls).toEqual([{ cmd: 'update_install', args: {} }]);
    expect(result).toBe(fake.returned[0]);
    fake.fire('update://progress', { downloaded: 10, total: 100 });
    expect(progress).toEqual([{ downloaded: 10, total: 100 }]);
  });

  it('play and stop answer true without waiting for the host', async () => {
    const { mpv } = load('?controls=1');
    fake.api.invoke.mockImplementation(() => new Promise(() => {}));
    await expect(mpv.play('http://p.example/a.ts')).resolves.toBe(true);
    await expect(mpv.stop()).resolves.toBe(true);
  });
});
