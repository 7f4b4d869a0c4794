import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BASE, installFakeService, ok, type FakeService } from './device-fake-service';

vi.mock('../../src/core/net', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/core/net')>()),
  bridgedFetch: vi.fn(),
}));

type Device = typeof import('../../src/core/device');
let device: Device;
let svc: FakeService;
const PAIR = 'api/v1/app/pair/code';

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  const net = await import('../../src/core/net');
  svc = installFakeService(net.bridgedFetch);
  device = await import('../../src/core/device');
});
afterEach(() => {
  vi.useRealTimers();
});

describe('pairing link', () => {
  it('is the service base with "#p/" and the code, or the bare base without one', () => {
    expect(device.pairingLink({ cod: 'AB12CD34', expiraIn: 600 })).toBe(BASE + '#p/AB12CD34');
    expect(device.pairingLink(null)).toBe(BASE);
    expect(device.pairingLinkLabel()).toBe('api.orvenza.tv');
  });

  it.each([
    ['a code without expira_in (600 s)', { cod: 'A' }, 540],
    ['a code living 300 s', { cod: 'A', expira_in: 300 }, 240],
    ['a code living 90 s', { cod: 'A', expira_in: 90 }, 60],
    ['no code', null, 60],
  ])('asks again after the right time for %s', async (_case, data, seconds) => {
    svc.routes[PAIR] = data ? ok(data) : { status: 500, body: 'x' };
    const seen: unknown[] = [];
    const stop = device.watchPairCode((c) => seen.push(c));
    await vi.advanceTimersByTimeAsync(0);
    expect(svc.callsTo(PAIR)).toHaveLength(1);
    expect(seen).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(seconds * 1000 - 1);
    expect(svc.callsTo(PAIR)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(svc.callsTo(PAIR)).toHaveLength(2);
    stop();
  });

  it('forgets the code after a failed request and stops asking when the screen closes', async () => {
    svc.routes[PAIR] = ok({ cod: 'A', expira_in: 120 });
    const seen: unknown[] = [];
    const stop = device.watchPairCode((c) => seen.push(c));
    await vi.advanceTimersByTimeAsync(0);
    svc.routes[PAIR] = new TypeError('Failed to fetch');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(seen).toEqual([{ cod: 'A', expiraIn: 120 }, null]);

    stop();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(svc.callsTo(PAIR)).toHaveLength(2);
  });

  it('drops an answer that arrives after the screen closed', async () => {
    svc.routes[PAIR] = 'hang';
    const onCode = vi.fn();
    const stop = device.watchPairCode(onCode);
    stop();
    await vi.advanceTimersByTimeAsync(8000);
    expect(onCode).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});
