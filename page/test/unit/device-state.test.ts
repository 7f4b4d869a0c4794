import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEMO_URL, OWN_URL, installFakeService, ok, playlist, type FakeService, type Reply } from './device-fake-service';

vi.mock('../../src/core/net', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/core/net')>()),
  bridgedFetch: vi.fn(),
}));

type Device = typeof import('../../src/core/device');
let device: Device;
let svc: FakeService;
let store: import('../../src/core/device').DeviceStore | undefined;

const HOUR = 3600_000;
const MIN = 60_000;
const REGISTER = 'api/v1/app/register';
const STATUS = 'api/v1/app/status';
const down: Reply = { status: 503, body: 'Service Unavailable' };
const withLists = (...lists: unknown[]) => ok({ mac: '', device_key: '', playlists: lists });

async function newPage(stored: Record<string, string> = {}): Promise<void> {
  localStorage.clear();
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  vi.resetModules();
  const net = await import('../../src/core/net');
  svc = installFakeService(net.bridgedFetch);
  device = await import('../../src/core/device');
}

function offlineSaved(ageMs: number, playlists: unknown[] = [playlist(2, OWN_URL)]): Record<string, string> {
  return { ovz_stare_offline: JSON.stringify({ v: 1, la: Date.now() - ageMs, stare: { mac: '', device_key: '', name: '', playlists } }) };
}

/** Starts a device state as the app root does, `loadedAt` ago by default now. */
async function started(options: { loadedAt?: number } = {}) {
  store = device.createDeviceStore(options);
  store.start();
  await vi.advanceTimersByTimeAsync(0);
  return store;
}

/** Gaps between consecutive calls to a path, in milliseconds. */
const gaps = (path: string) => {
  const at = svc.callsTo(path).map((c) => c.at);
  return at.slice(1).map((t, i) => t - at[i]);
};

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-01T12:00:00Z'));
  await newPage();
});
afterEach(() => {
  store?.dispose();
  store = undefined;
  device.setAddListOpen(false);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('start', () => {
  it('registers, applies the status, saves it for offline use and becomes ready', async () => {
    svc.routes[REGISTER] = withLists(playlist(1, DEMO_URL), playlist(2, OWN_URL));
    const s = await started();
    const st = s.get();
    expect(st).toMatchObject({ phase: 'ready', error: '', offline: false });
    expect(st.lines.map((l) => l.playlist.id)).toEqual([1, 2]);
    expect(st.line?.playlist.id).toBe(2);
    const saved = JSON.parse(localStorage.getItem('ovz_stare_offline')!);
    expect(saved).toEqual({ v: 1, la: Date.now(), stare: st.status });
  });

  it('waits for a playlist when the device has none', async () => {
    svc.routes[REGISTER] = withLists();
    const s = await started();
    expect(s.get()).toMatchObject({ phase: 'need_playlist', line: null, lines: [] });
  });

  it('retries a failed start after 5, 10, 20, 40 and then every 60 seconds', async () => {
    svc.routes[REGISTER] = down;
    const s = await started();
    expect(s.get()).toMatchObject({ phase: 'error', error: 'HTTP 503' });
    await vi.advanceTimersByTimeAsync(5000 + 10000 + 20000 + 40000 + 60000 + 60000);
    expect(gaps(REGISTER)).toEqual([5000, 10000, 20000, 40000, 60000, 60000]);
    // No status poll runs while the phase is "error".
    expect(svc.callsTo(STATUS)).toHaveLength(0);
  });

  it('shows "cannot reach server" for a failure without a message and restarts the back-off after a success', async () => {
    svc.routes[REGISTER] = new TypeError('');
    const s = await started();
    expect(s.get().error).toBe('cannot reach server');
    await vi.advanceTimersByTimeAsync(5000 + 10000);
    svc.routes[REGISTER] = withLists(playlist(2, OWN_URL));
    await vi.advanceTimersByTimeAsync(20000);
    expect(s.get().phase).toBe('ready');
    svc.routes[REGISTER] = down;
    localStorage.removeItem('ovz_stare_offline');
    s.get().reload();
    await vi.advanceTimersByTimeAsync(5000);
    expect(gaps(REGISTER)).toEqual([5000, 10000, 20000, 0, 5000]);
  });

  it.each([
    ['71 hours', 71 * HOUR, { phase: 'ready', offline: true, error: '' }],
    ['73 hours', 73 * HOUR, { phase: 'error', offline: false, error: 'HTTP 503' }],
  ])('with the service down and a saved state %s old', async (_case, age, expected) => {
    await newPage(offlineSaved(age));
    svc.routes[REGISTER] = down;
    svc.routes[STATUS] = down;
    const s = await started();
    expect(s.get()).toMatchObject(expected);
    if (expected.phase === 'ready') expect(s.get().line?.playlist.id).toBe(2);
    else {
      await vi.advanceTimersByTimeAsync(5000 + 10000 + 20000 + 40000 + 60000);
      expect(gaps(REGISTER)).toEqual([5000, 10000, 20000, 40000, 60000]);
    }
  });

  it.each([
    ['a future save time', -HOUR],
    ['a save time of 0', Date.parse('2026-12-01T12:00:00Z')],
  ])('does not use a saved state with %s', async (_case, age) => {
    await newPage(offlineSaved(age));
    svc.routes[REGISTER] = down;
    expect((await started()).get().phase).toBe('error');
  });

  it('reads a corrupt saved state as none', async () => {
    for (const text of [
      '{"v":1,"la":1',
      JSON.stringify({ v: 2, la: Date.now(), stare: { playlists: [] } }),
      JSON.stringify({ v: 1, la: Date.now(), stare: {} }),
    ]) {
      await newPage({ ovz_stare_offline: text });
      svc.routes[REGISTER] = down;
      const s = await started();
      expect(s.get().phase).toBe('error');
      s.dispose();
    }
  });

  it('ignores the outcome of a start that a reload replaced', async () => {
    svc.routes[REGISTER] = 'hang';
    const s = await started();
    svc.routes[REGISTER] = withLists(playlist(2, OWN_URL));
    s.get().reload();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.get().phase).toBe('ready');
    await vi.advanceTimersByTimeAsync(12000); // the first registration times out now
    expect(s.get()).toMatchObject({ phase: 'ready', error: '', offline: false });
  });
});

describe('status poll', () => {
  it.each([
    ['while waiting for a playlist', [], {}, 5000],
    ['while only the demo list exists in the first ten minutes', [playlist(1, DEMO_URL)], {}, 5000],
    ['while only the demo list exists and the add screen is open', [playlist(1, DEMO_URL)], { late: true, addList: true }, 5000],
    ['once the first ten minutes are over', [playlist(1, DEMO_URL)], { late: true }, 60000],
    ['when the user has a playlist of their own', [playlist(1, DEMO_URL), playlist(2, OWN_URL)], { addList: true }, 60000],
  ])('asks every %#: %s', async (_case, lists, opts: { late?: boolean; addList?: boolean }, interval) => {
    svc.routes[REGISTER] = withLists(...lists);
    svc.routes[STATUS] = withLists(...lists);
    if (opts.addList) device.setAddListOpen(true);
    await started({ loadedAt: opts.late ? Date.now() - 11 * MIN : Date.now() });
    await vi.advanceTimersByTimeAsync(3 * interval);
    expect(svc.callsTo(STATUS).map((c) => c.at - svc.calls[0].at)).toEqual([interval, 2 * interval, 3 * interval]);
  });

  it('slows down when the ten-minute window ends and speeds up while the add screen is open', async () => {
    svc.routes[REGISTER] = withLists(playlist(1, DEMO_URL));
    svc.routes[STATUS] = withLists(playlist(1, DEMO_URL));
    await started({ loadedAt: Date.now() - 9 * MIN });
    // The window closes at the one-minute mark, just before what would have been the 12th tick.
    await vi.advanceTimersByTimeAsync(MIN);
    expect(svc.callsTo(STATUS)).toHaveLength(11);
    await vi.advanceTimersByTimeAsync(2 * MIN);
    expect(gaps(STATUS).slice(-2)).toEqual([5000 + MIN, MIN]);
    device.setAddListOpen(true);
    await vi.advanceTimersByTimeAsync(10000);
    expect(svc.callsTo(STATUS)).toHaveLength(15);
    device.setAddListOpen(false);
    await vi.advanceTimersByTimeAsync(59000);
    expect(svc.callsTo(STATUS)).toHaveLength(15);
  });

  it('picks up a first own playlist added on the website and switches from the demo list', async () => {
    svc.routes[REGISTER] = withLists(playlist(1, DEMO_URL));
    svc.routes[STATUS] = withLists(playlist(1, DEMO_URL));
    const s = await started();
    const demoLine = s.get().line;
    expect(demoLine?.playlist.id).toBe(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(s.get().line).toBe(demoLine);

    svc.routes[STATUS] = withLists(playlist(1, DEMO_URL), playlist(2, OWN_URL));
    await vi.advanceTimersByTimeAsync(5000);
    expect(s.get().line?.playlist.id).toBe(2);
    expect(svc.callsTo(STATUS)).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(55000);
    expect(svc.callsTo(STATUS)).toHaveLength(2); // own line: the slow poll
  });

  it('grants the private-address exception to the chosen line only', async () => {
    svc.routes[REGISTER] = withLists(playlist(1, DEMO_URL), playlist(2, OWN_URL));
    svc.routes[STATUS] = withLists(playlist(1, DEMO_URL), playlist(2, OWN_URL));
    const s = await started();
    const net = await import('../../src/core/net');
    expect(s.get().line?.playlist.id).toBe(2);
    expect(net.allowedHostName()).toBe('panel.example');
    s.get().setLine(s.get().lines[0]);
    expect(net.allowedHostName()).toBe('orvenza.tv');
  });

  it('keeps a line the user chose', async () => {
    svc.routes[REGISTER] = withLists(playlist(1, DEMO_URL));
    svc.routes[STATUS] = withLists(playlist(1, DEMO_URL), playlist(2, OWN_URL));
    const s = await started();
    s.get().setLine(s.get().lines[0]);
    expect(localStorage.getItem('ovz_linie_aleasa')).toBe('1');
    await vi.advanceTimersByTimeAsync(5000);
    expect(s.get().lines).toHaveLength(2);
    expect(s.get().line?.playlist.id).toBe(1);
  });

  it('falls back to the saved state while the service is down, and shows the error once it is too old', async () => {
    svc.routes[REGISTER] = withLists(playlist(2, OWN_URL));
    const s = await started();
    svc.routes[STATUS] = down;
    await vi.advanceTimersByTimeAsync(MIN);
    expect(s.get()).toMatchObject({ phase: 'ready', offline: true, error: '' });

    vi.setSystemTime(Date.now() + 72 * HOUR);
    await vi.advanceTimersByTimeAsync(MIN);
    expect(s.get()).toMatchObject({ phase: 'error', offline: false, error: 'HTTP 503' });
    const asked = svc.calls.length;
    await vi.advanceTimersByTimeAsync(10 * MIN);
    expect(svc.calls).toHaveLength(asked); // neither a poll nor a retry after a failed poll
  });

  it('recovers from the offline state with the next good answer', async () => {
    await newPage(offlineSaved(HOUR));
    svc.routes[REGISTER] = down;
    svc.routes[STATUS] = withLists(playlist(2, OWN_URL), playlist(3, 'http://l.example/x.m3u', { type: 'm3u' }));
    const s = await started();
    expect(s.get()).toMatchObject({ phase: 'ready', offline: true, lines: [expect.anything()] });
    const line = s.get().line;
    await vi.advanceTimersByTimeAsync(MIN);
    expect(s.get()).toMatchObject({ phase: 'ready', offline: false });
    expect(s.get().lines).toHaveLength(2);
    expect(s.get().line).toBe(line);
  });

  it('turns a failed poll during loading into an error, and keeps the state otherwise', async () => {
    svc.routes[REGISTER] = 'hang';
    svc.routes[STATUS] = new TypeError('');
    const s = await started();
    await vi.advanceTimersByTimeAsync(5000);
    expect(s.get()).toMatchObject({ phase: 'error', error: 'network error' });

    // No saved state at all (storage refuses writes): a failed poll changes nothing.
    await newPage();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    svc.routes[REGISTER] = withLists();
    svc.routes[STATUS] = down;
    const t = await started();
    const before = t.get();
    await vi.advanceTimersByTimeAsync(15000);
    expect(svc.callsTo(STATUS)).toHaveLength(3);
    expect(t.get()).toBe(before);
    t.dispose();
  });
});

describe('refresh, setLine and disposal', () => {
  it('refresh registers without a loading phase and reports whether it worked', async () => {
    svc.routes[REGISTER] = withLists(playlist(1, DEMO_URL));
    const s = await started();
    const seen: string[] = [];
    s.subscribe(() => seen.push(s.get().phase));
    svc.routes[REGISTER] = withLists(playlist(1, DEMO_URL), playlist(2, OWN_URL));
    await expect(s.get().refresh()).resolves.toBe(true);
    expect(seen).toEqual(['ready']);
    expect(s.get().line?.playlist.id).toBe(2);

    svc.routes[REGISTER] = down;
    const before = s.get();
    await expect(s.get().refresh()).resolves.toBe(false);
    expect(s.get()).toBe(before);
  });

  it('stores nothing for a line without an id', async () => {
    svc.routes[REGISTER] = withLists(playlist(2, OWN_URL));
    const s = await started();
    const line = { ...s.get().lines[0], playlist: { ...s.get().lines[0].playlist, id: undefined as unknown as number } };
    s.get().setLine(line);
    expect(localStorage.getItem('ovz_linie_aleasa')).toBeNull();
    expect(s.get().line).toBe(line);
  });

  it('stops every timer on disposal and ignores answers that arrive later', async () => {
    svc.routes[REGISTER] = down;
    const s = await started();
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    s.dispose();
    expect(vi.getTimerCount()).toBe(0);

    await newPage();
    let release: () => void = () => undefined;
    svc.routes[REGISTER] = withLists(playlist(2, OWN_URL));
    const t = device.createDeviceStore({ loadedAt: Date.now() });
    const gate = new Promise<void>((r) => (release = r));
    const net = await import('../../src/core/net');
    const real = vi.mocked(net.bridgedFetch).getMockImplementation()!;
    vi.mocked(net.bridgedFetch).mockImplementation(async (...args) => {
      await gate;
      return real(...args);
    });
    const heard = vi.fn();
    t.subscribe(heard);
    t.start();
    heard.mockClear();
    t.dispose();
    release();
    await vi.advanceTimersByTimeAsync(10 * MIN);
    expect(heard).not.toHaveBeenCalled();
    expect(t.get().phase).toBe('loading');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('gives components the one page-wide state through useDeviceState', async () => {
    svc.routes[REGISTER] = withLists(playlist(2, OWN_URL));
    const phases: string[] = [];
    function Probe() {
      phases.push(device.useDeviceState().phase);
      return null;
    }
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(createElement('div', null, createElement(Probe), createElement(Probe))));
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(phases.at(-1)).toBe('ready');
    expect(svc.callsTo(REGISTER)).toHaveLength(1);
    await act(async () => root.unmount());
    device.disposeDeviceState();
    expect(vi.getTimerCount()).toBe(0);
  });
});
