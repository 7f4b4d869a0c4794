import { createConnectivity, type ConnectivityDeps } from './connectivity';

// The monitor with a scripted health endpoint: each probe takes the next outcome of the script.
type Outcome = 'ok' | 'fail' | 'hang';

const running: { stop(): void }[] = [];

function setUp(script: Outcome[], navigatorOnline: () => boolean = () => true) {
  let log = '';
  const toasts: [string, string][] = [];
  const probes: string[] = [];
  const deps: ConnectivityDeps = {
    probe: (url) => {
      probes.push(url);
      const next = script.shift() ?? 'fail';
      if (next === 'ok') return Promise.resolve({});
      if (next === 'fail') return Promise.reject(new TypeError('Failed to fetch'));
      return new Promise(() => {});
    },
    navigatorOnline,
    now: () => Date.now(),
    toast: (text, kind) => toasts.push([kind, text]),
    readLog: () => log,
    writeLog: (text) => {
      log = text;
    },
    healthUrl: (now) => `https://api.example.test/health?t=${now}`,
  };
  const monitor = createConnectivity(deps);
  const changes: boolean[] = [];
  monitor.onConnectivity((online) => changes.push(online));
  monitor.start();
  running.push(monitor);
  return { monitor, toasts, probes, changes, log: () => log.split('\n').filter(Boolean) };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(Date.UTC(2026, 11, 14, 9, 30, 5));
});
afterEach(() => {
  for (const m of running.splice(0)) m.stop();
  vi.useRealTimers();
});

describe('connectivity monitor', () => {
  it('a failed health probe while the video is still advancing changes nothing', async () => {
    const { monitor, toasts, changes, log } = setUp(['fail']);
    vi.advanceTimersByTime(4000);
    monitor.markPlaybackAlive();
    vi.advanceTimersByTime(1000);
    monitor.requestConnectivityProbe();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(monitor.isOnline()).toBe(true);
    expect(changes).toEqual([]);
    expect(toasts).toEqual([]);
    expect(log()).toEqual(['09:30:10 sonda ceruta (online=true, navigator.onLine=true)']);
  });

  it.each([
    ['fails', 'fail'],
    ['does not answer within 3 s', 'hang'],
  ] as const)('goes offline when the probe %s with no playback, then re-probes every 3 s until one answers', async (_n, outcome) => {
    const { monitor, toasts, probes, changes } = setUp([outcome, 'fail', 'ok']);
    monitor.markPlaybackAlive();
    vi.advanceTimersByTime(6000);
    monitor.requestConnectivityProbe();
    await vi.advanceTimersByTimeAsync(3000);
    expect(monitor.isOnline()).toBe(false);
    expect(toasts).toEqual([['error', expect.any(String)]]);
    // The browser's own "online" does not end the loop; only a probe does.
    window.dispatchEvent(new Event('online'));
    expect(monitor.isOnline()).toBe(false);
    monitor.requestConnectivityProbe();
    await vi.advanceTimersByTimeAsync(6000);
    expect(probes).toHaveLength(3);
    expect(monitor.isOnline()).toBe(true);
    expect(changes).toEqual([false, true]);
    expect(toasts.map(([k]) => k)).toEqual(['error', 'success']);
    await vi.advanceTimersByTimeAsync(9000);
    expect(probes).toHaveLength(3);
  });

  it('ignores a probe request while one is in flight', async () => {
    const { monitor, probes } = setUp(['hang']);
    monitor.requestConnectivityProbe();
    monitor.requestConnectivityProbe();
    await vi.advanceTimersByTimeAsync(0);
    monitor.requestConnectivityProbe();
    expect(probes).toHaveLength(1);
  });

  it('follows the browser events and reports only real changes', () => {
    const { changes, log } = setUp([]);
    window.dispatchEvent(new Event('online'));
    window.dispatchEvent(new Event('offline'));
    window.dispatchEvent(new Event('offline'));
    window.dispatchEvent(new Event('online'));
    expect(changes).toEqual([false, true]);
    expect(log()).toEqual(['09:30:05 OFFLINE din eveniment', '09:30:05 ONLINE din eveniment']);
  });

  it('keeps only the last 30 lines of its diagnostic log', async () => {
    const { log } = setUp([]);
    for (let i = 0; i < 20; i++) {
      window.dispatchEvent(new Event('offline'));
      window.dispatchEvent(new Event('online'));
    }
    expect(log()).toHaveLength(30);
    expect(log()[29]).toBe('09:30:05 ONLINE din eveniment');
  });

  it('goes offline from the 2 s poll once the web view reports itself offline', () => {
    let online = true;
    const { monitor, changes, log } = setUp([], () => online);
    vi.advanceTimersByTime(2000);
    expect(changes).toEqual([]);
    online = false;
    vi.advanceTimersByTime(2000);
    expect(monitor.isOnline()).toBe(false);
    expect(changes).toEqual([false]);
    expect(log()).toEqual(['09:30:09 OFFLINE din interogare']);
  });
});
