import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BASE, installFakeService, ok, type FakeService } from './device-fake-service';

vi.mock('../../src/core/net', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/core/net')>()),
  bridgedFetch: vi.fn(),
}));

type Device = typeof import('../../src/core/device');
let device: Device;
let svc: FakeService;

// A new page: fresh modules (identity values are memoised per page) over the given storage.
async function newPage(stored: Record<string, string> = {}): Promise<void> {
  localStorage.clear();
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  vi.resetModules();
  const net = await import('../../src/core/net');
  svc = installFakeService(net.bridgedFetch);
  device = await import('../../src/core/device');
}

const headersOf = (i: RequestInit) => i.headers as Record<string, string>;

beforeEach(async () => {
  vi.useFakeTimers();
  await newPage();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('device identity', () => {
  it('creates all three values on first start, stores them, and reuses them on the next start', async () => {
    svc.routes['api/v1/app/register'] = ok({ playlists: [] });
    await device.registerDevice();
    const id = localStorage.getItem('ovz_device_id')!;
    const mac = localStorage.getItem('ovz_mac')!;
    const key = localStorage.getItem('ovz_device_key')!;
    expect(id).toMatch(/^ovz-[0-9a-f]{20}$/);
    expect(mac).toMatch(/^02:7e:da(:[0-9a-f]{2}){3}$/);
    expect(key).toMatch(/^\d{6}$/);
    expect(JSON.parse(svc.calls[0].init.body as string)).toEqual({
      device_id: id,
      mac,
      device_key: key,
      model: 'TV Web',
      app_version: '1.0.36',
    });

    await newPage({ ovz_device_id: id, ovz_mac: mac, ovz_device_key: key });
    expect([device.deviceId(), device.deviceMac(), device.deviceKey()]).toEqual([id, mac, key]);
  });

  it('draws from the secure random source, one 32-bit value per digit reduced by the range', async () => {
    const draws = [0xffffffff, 16, 257, 9];
    const spy = vi.spyOn(crypto, 'getRandomValues').mockImplementation((a) => {
      (a as Uint32Array)[0] = draws.shift() ?? 0;
      return a;
    });
    expect(device.newMac()).toBe('02:7e:da:ff:10:01');
    expect(spy).toHaveBeenCalledTimes(3);
    spy.mockImplementation((a) => {
      (a as Uint32Array)[0] = 10;
      return a;
    });
    expect(device.newDeviceKey()).toBe('000000');
    expect(device.newDeviceId()).toBe('ovz-' + 'a'.repeat(20));
  });

  it('falls back to the ordinary generator only without a secure source', async () => {
    vi.stubGlobal('crypto', undefined);
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    expect(device.newDeviceKey()).toBe('555555');
    vi.unstubAllGlobals();
  });

  it('keeps one value per page even when storage refuses to store it', async () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const key = device.deviceKey();
    expect(device.deviceKey()).toBe(key);
    expect(localStorage.getItem('ovz_device_key')).toBeNull();
  });

  it('takes the MAC and key the service returns, trimmed, the MAC lower-cased; never the device id', async () => {
    await newPage({ ovz_device_id: 'ovz-00000000000000000001', ovz_mac: '02:7e:da:00:00:01', ovz_device_key: '000123' });
    svc.routes['api/v1/app/register'] = ok({
      mac: '  02:7E:DA:5C:09:E1 ',
      device_key: ' 004711 ',
      device_id: 'ovz-ffffffffffffffffffff',
    });
    const status = await device.registerDevice();
    expect(status.mac).toBe('  02:7E:DA:5C:09:E1 ');
    expect(device.deviceMac()).toBe('02:7e:da:5c:09:e1');
    expect(localStorage.getItem('ovz_mac')).toBe('02:7e:da:5c:09:e1');
    expect(device.deviceKey()).toBe('004711');
    expect(localStorage.getItem('ovz_device_key')).toBe('004711');
    expect(device.deviceId()).toBe('ovz-00000000000000000001');

    svc.routes['api/v1/app/register'] = ok({ mac: '', device_key: '   ' });
    await device.registerDevice();
    expect(device.deviceMac()).toBe('02:7e:da:5c:09:e1');
    expect(device.deviceKey()).toBe('004711');
  });
});

describe('service requests', () => {
  it('sends the service headers, lets an operation replace one, and passes no timeout to the bridge', async () => {
    svc.routes['api/v1/app/x'] = ok({});
    await device.serviceRequest('api/v1/app/x', { headers: { 'content-type': 'text/plain', 'X-Extra': '1' } });
    const call = svc.calls[0];
    expect(call.url).toBe(BASE + 'api/v1/app/x');
    expect(call.timeout).toBeUndefined();
    expect(call.init.signal).toBeInstanceOf(AbortSignal);
    expect(headersOf(call.init)).toEqual({
      'X-App-Key': 'ovz_desk_7Hq2Lm9Xc4Rt8VbK',
      'X-App-Proto': '1',
      'content-type': 'text/plain',
      'X-Extra': '1',
    });
  });

  it.each([
    ['a 502 with a non-JSON body', { status: 502, body: '<html>Bad gateway</html>' }, { success: false, error: 'HTTP 502' }],
    [
      'a 403 whose JSON carries its own error',
      { status: 403, body: { success: false, error: 'cheie invalida' } },
      { success: false, error: 'cheie invalida' },
    ],
    ['a 500 with a JSON body but no error', { status: 500, body: { success: false } }, { success: false, error: 'HTTP 500' }],
    ['a 200 that is not JSON', { status: 200, body: 'ok' }, { success: false, error: 'HTTP 200' }],
    ['a 599 from the host', { status: 599, body: 'rezolvare DNS esuata' }, { success: false, error: 'HTTP 599' }],
    ['a good answer', { status: 200, body: { success: true, data: { a: 1 } } }, { success: true, data: { a: 1 } }],
  ])('turns %s into an envelope', async (_case, reply, envelope) => {
    svc.routes['api/v1/app/x'] = reply;
    await expect(device.serviceRequest('api/v1/app/x')).resolves.toEqual(envelope);
  });

  it('rejects register and status with the service text or their own fallback', async () => {
    svc.routes['api/v1/app/register'] = { status: 502, body: 'gateway' };
    await expect(device.registerDevice()).rejects.toThrow('HTTP 502');
    svc.routes['api/v1/app/register'] = { body: { success: false } };
    await expect(device.registerDevice()).rejects.toThrow('register failed');
    svc.routes['api/v1/app/status'] = { body: { success: 'yes' } };
    await expect(device.fetchDeviceStatus()).rejects.toThrow('status failed');
    svc.routes['api/v1/app/status'] = { status: 404, body: { success: false, error: 'dispozitiv necunoscut' } };
    await expect(device.fetchDeviceStatus()).rejects.toThrow('dispozitiv necunoscut');
  });

  it('asks for the status with the device id, the version and the device key', async () => {
    await newPage({ ovz_device_id: 'ovz-0123456789abcdef0123', ovz_device_key: '012345' });
    svc.routes['api/v1/app/status'] = ok({ name: 'Sufragerie', playlists: [{ id: 1, url: 'http://x/a.m3u', type: 'm3u' }] });
    const status = await device.fetchDeviceStatus();
    const call = svc.calls[0];
    expect(call.url).toBe(BASE + 'api/v1/app/status?device_id=ovz-0123456789abcdef0123&app_version=1.0.36');
    expect(call.init.method).toBe('GET');
    expect(headersOf(call.init)['X-Device-Key']).toBe('012345');
    expect(status).toEqual({
      mac: '',
      device_key: '',
      name: 'Sufragerie',
      playlists: [{ id: 1, name: '', url: 'http://x/a.m3u', type: 'm3u', protected: false }],
    });
  });

  it('times out after 12 s of waiting for the headers, but not while the body is read', async () => {
    svc.routes['api/v1/app/register'] = 'hang';
    const pending = device.registerDevice();
    const failed = expect(pending).rejects.toThrow(/abort/i);
    await vi.advanceTimersByTimeAsync(11999);
    expect(svc.calls[0].init.signal!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await failed;

    svc.routes['api/v1/app/x'] = ok({});
    await device.serviceRequest('api/v1/app/x');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('pair code and credits', () => {
  it.each([
    ['a code with its lifetime', ok({ cod: 'AB12CD34', expira_in: 300 }), { cod: 'AB12CD34', expiraIn: 300 }],
    ['a code without expira_in', ok({ cod: 'AB12CD34' }), { cod: 'AB12CD34', expiraIn: 600 }],
    ['a code with expira_in 0', ok({ cod: 'AB12CD34', expira_in: 0 }), { cod: 'AB12CD34', expiraIn: 600 }],
    ['no code', ok({}), null],
    ['a failed envelope', { status: 500, body: 'x' }, null],
    ['a transport failure', new TypeError('Failed to fetch'), null],
  ])('reads %s', async (_case, reply, expected) => {
    svc.routes['api/v1/app/pair/code'] = reply;
    await expect(device.fetchPairCode()).resolves.toEqual(expected);
  });

  it('asks for a pair code by POST with the device headers, "{}" and an 8 s limit', async () => {
    svc.routes['api/v1/app/pair/code'] = 'hang';
    const pending = device.fetchPairCode();
    const init = svc.calls[0].init;
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{}');
    expect(headersOf(init)).toMatchObject({ 'X-Device-Id': device.deviceId(), 'X-Device-Key': device.deviceKey() });
    await vi.advanceTimersByTimeAsync(8000);
    await expect(pending).resolves.toBeNull();
  });

  it('asks for credits with encoded parameters and returns the data object or nothing', async () => {
    svc.routes['api/v1/app/credits'] = ok({ found: true, overview: 'x' });
    await expect(device.fetchCredits('series', 'Fast & Furious', 2001, undefined, 'ro')).resolves.toEqual({
      found: true,
      overview: 'x',
    });
    expect(svc.calls[0].url).toBe(BASE + 'api/v1/app/credits?type=tv&title=Fast%20%26%20Furious&year=2001&tmdb_id=&lang=ro');
    svc.routes['api/v1/app/credits'] = { body: { success: false } };
    await expect(device.fetchCredits('movie', 'X', '', '', 'en')).resolves.toBeNull();
    svc.routes['api/v1/app/credits'] = new TypeError('Failed to fetch');
    await expect(device.fetchCredits('movie', 'X', '', '', 'en')).rejects.toThrow('Failed to fetch');
  });
});
