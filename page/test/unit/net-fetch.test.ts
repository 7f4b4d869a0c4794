import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type G = { appNative?: unknown; __OVZ__?: unknown; tizen?: unknown; webOS?: unknown; vega?: unknown; Hisense_GetDeviceID?: unknown };
const g = globalThis as unknown as G;

// The fetch-scheme base is memoised per page, so each case loads the module afresh.
async function loadNet() {
  vi.resetModules();
  return import('../../src/core/net');
}

function bridge(log: (m: unknown) => unknown = () => undefined) {
  g.appNative = { available: true, log };
}

let fetchMock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  fetchMock = vi.fn(async () => new Response('ok', { status: 200 }));
  vi.stubGlobal('fetch', fetchMock);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  delete g.appNative;
  delete g.__OVZ__;
});

describe('fetch-scheme base URL', () => {
  it('uses the framework conversion for the ovzfetch scheme and keeps the first answer', async () => {
    const convertFileSrc = vi.fn((path: string, scheme?: string) => `${scheme}://localhost/${path}`);
    g.__OVZ__ = { convertFileSrc };
    const net = await loadNet();
    expect(net.fetchBaseUrl()).toBe('ovzfetch://localhost/');
    expect(net.fetchBaseUrl()).toBe('ovzfetch://localhost/');
    expect(convertFileSrc).toHaveBeenCalledTimes(1);
    expect(convertFileSrc).toHaveBeenCalledWith('', 'ovzfetch');
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'http://ovzfetch.localhost/'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'ovzfetch://localhost/'],
  ])('without the framework builds it from the user agent %s', async (ua, base) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
    const net = await loadNet();
    expect(net.fetchBaseUrl()).toBe(base);
    vi.restoreAllMocks();
  });
});

describe('bridgedFetch', () => {
  it('without the bridge sends a plain request to the target', async () => {
    const net = await loadNet();
    const init = { method: 'POST', body: '{}' };
    await net.bridgedFetch('https://api.example.com/x?a=1', init, 8000);
    expect(fetchMock).toHaveBeenCalledWith('https://api.example.com/x?a=1', init);
  });

  it('through the bridge encodes the whole target as one component and adds t only when given', async () => {
    bridge();
    const net = await loadNet();
    const target = 'http://panel.example.com/a b?x=1&y=ș#frag';
    const init = { method: 'GET', headers: { 'X-App-Key': 'k' } };
    await net.bridgedFetch(target, init);
    await net.bridgedFetch(target, init, 12000);
    const [first, second] = fetchMock.mock.calls.map((c) => c[0] as string);
    expect(first).toBe('ovzfetch://localhost/?u=' + encodeURIComponent(target));
    expect(first).not.toContain('&t=');
    expect(second.endsWith('&t=12000')).toBe(true);
    expect(decodeURIComponent(first.slice(first.indexOf('?u=') + 3))).toBe(target);
    expect(fetchMock.mock.calls[0][1]).toBe(init);
  });

  it('returns host refusals (599) as responses and logs nothing', async () => {
    const log = vi.fn();
    bridge(log);
    fetchMock.mockResolvedValueOnce(new Response('guard', { status: 599 }));
    const net = await loadNet();
    const res = await net.bridgedFetch('http://panel.example.com/', undefined, 12000);
    expect(res.status).toBe(599);
    expect(log).not.toHaveBeenCalled();
  });

  it('logs one "punte EȘEC" line when the scheme request rejects, then rejects with the same error', async () => {
    const log = vi.fn();
    bridge(log);
    const failure = new TypeError('Load failed');
    fetchMock.mockRejectedValueOnce(failure).mockRejectedValueOnce(failure);
    const net = await loadNet();
    await expect(net.bridgedFetch('http://panel.example.com/', { method: 'POST' })).rejects.toBe(failure);
    await expect(net.bridgedFetch('http://panel.example.com/')).rejects.toBe(failure);
    expect(log.mock.calls.map((c) => c[0])).toEqual([
      'punte EȘEC ovzfetch://localhost/ metoda=POST eroare=TypeError: Load failed',
      'punte EȘEC ovzfetch://localhost/ metoda=GET eroare=TypeError: Load failed',
    ]);
  });

  it('still rejects with the original error when the host log itself throws', async () => {
    bridge(() => {
      throw new Error('log broken');
    });
    const failure = new TypeError('Load failed');
    fetchMock.mockRejectedValueOnce(failure);
    const net = await loadNet();
    await expect(net.bridgedFetch('http://panel.example.com/')).rejects.toBe(failure);
  });
});

describe('guardedFetch', () => {
  it('refuses an unsafe URL at once without sending anything', async () => {
    const net = await loadNet();
    await expect(net.guardedFetch('http://127.0.0.1/x')).rejects.toThrow('URL respins de garda anti-SSRF: http://127.0.0.1/x');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('passes 12000 ms to the host by default and only an abort signal in the initialiser', async () => {
    bridge();
    const net = await loadNet();
    await net.guardedFetch('http://panel.example.com/player_api.php');
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url.endsWith('&t=12000')).toBe(true);
    expect(Object.keys(init)).toEqual(['signal']);
  });

  it('aborts when no answer arrives within the timeout and leaves no timer after an answer', async () => {
    vi.useFakeTimers();
    fetchMock.mockImplementationOnce(
      (_url: string, init: RequestInit) =>
        new Promise((_resolve, reject) => init.signal?.addEventListener('abort', () => reject(new Error('aborted')))),
    );
    const net = await loadNet();
    const pending = net.guardedFetch('http://panel.example.com/slow', 3000);
    const outcome = expect(pending).rejects.toThrow('aborted');
    await vi.advanceTimersByTimeAsync(2999);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await outcome;
    await net.guardedFetch('http://panel.example.com/fast');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('host log and platform identity', () => {
  it('logToHost does nothing without a bridge and swallows a failing one', async () => {
    const net = await loadNet();
    expect(() => net.logToHost('x')).not.toThrow();
    g.appNative = { available: true, log: () => Promise.reject(new Error('no host')) };
    expect(() => net.logToHost('x')).not.toThrow();
    g.appNative = { available: true };
    expect(() => net.logToHost('x')).not.toThrow();
  });

  it('bridgeAvailable needs the object and a truthy available member', async () => {
    const net = await loadNet();
    expect(net.bridgeAvailable()).toBe(false);
    g.appNative = { available: false };
    expect(net.bridgeAvailable()).toBe(false);
    g.appNative = { available: true };
    expect(net.bridgeAvailable()).toBe(true);
  });

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', {}, 'browser', 'TV Web'],
    ['Mozilla/5.0 (SMART-TV; Linux; Tizen 6.0) AppleWebKit/537.36', { tizen: {} }, 'tizen', 'Samsung Tizen TV'],
    ['Mozilla/5.0 (Web0S; Linux/SmartTV) AppleWebKit/537.36', {}, 'webos', 'LG webOS TV'],
    ['Mozilla/5.0 (Linux; VIDAA) AppleWebKit/537.36', {}, 'vidaa', 'Hisense VIDAA TV'],
    ['Mozilla/5.0 (Linux) AppleWebKit/537.36', { Hisense_GetDeviceID: () => 'x' }, 'vidaa', 'Hisense VIDAA TV'],
    ['Mozilla/5.0 (Linux; Android 9; AFTMM) AppleWebKit/537.36', {}, 'vega', 'TV Web'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/131', {}, 'browser', 'TV Web'],
  ])('user agent %s gives %s', async (ua, globals, id, model) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
    for (const [k, v] of Object.entries(globals)) vi.stubGlobal(k, v);
    const net = await loadNet();
    expect(net.platformId()).toBe(id);
    expect(net.deviceModelName()).toBe(model);
    vi.restoreAllMocks();
  });
});
