import { afterEach, describe, expect, it, vi } from 'vitest';
import { host, HostError, TIZEN_KEYS } from './hostPort';

const g = globalThis as unknown as Record<string, unknown>;
afterEach(() => {
  for (const name of ['appNative', 'mpvNative', 'tizen', 'webOS', 'webapis', 'PalmSystem']) delete g[name];
});

async function failure(p: Promise<unknown>): Promise<HostError> {
  const err = await p.then(
    () => null,
    (e: unknown) => e,
  );
  expect(err).toBeInstanceOf(HostError);
  return err as HostError;
}

describe('the desktop host', () => {
  it('answers typed values and tells a missing member from a failed call, with the host’s words', async () => {
    g.appNative = {
      toggleFullscreen: () => Promise.resolve(true),
      dohInfo: () => {
        throw new Error('bridge gone');
      },
      checkUpdate: () => Promise.reject('manifest: HTTP 503'),
    };
    const port = host();
    expect(port.kind).toBe('desktop');
    await expect(port.toggleFullscreen()).resolves.toBe(true);
    expect(await failure(port.isFullscreen())).toMatchObject({ kind: 'unavailable', call: 'isFullscreen' });
    expect(await failure(port.dohInfo())).toMatchObject({ kind: 'failed', detail: 'bridge gone' });
    expect(await failure(port.checkUpdate())).toMatchObject({
      kind: 'failed',
      detail: 'manifest: HTTP 503',
      message: 'manifest: HTTP 503',
    });
  });

  it('offers only what the bridge has, and fire-and-forget calls survive a throwing or rejecting bridge', async () => {
    const sent: unknown[] = [];
    g.appNative = {
      send: (name: string, payload: unknown) => sent.push([name, payload]),
      osdShow: () => Promise.reject(new Error('refused')),
      osdShape: () => {
        throw new Error('closing');
      },
      log: () => {
        throw new Error('closing');
      },
      isOsd: true,
    };
    g.mpvNative = { available: true, seek: vi.fn() };
    const port = host();
    expect([port.has('bus'), port.has('osdWindow'), port.has('fullscreen'), port.has('nativePlayback')]).toEqual([true, true, false, true]);
    expect(port.windowKind()).toBe('osd');
    port.send('player-cmd', { action: 'next' });
    expect(sent).toEqual([['player-cmd', { action: 'next' }]]);
    expect(() => {
      port.showOsd(true);
      port.log('line');
      port.showControls(true);
    }).not.toThrow();
    expect(port.osdShape([[0, 0, 1, 1]])).toBe(false);
    port.playerSeek(10, false);
    expect((g.mpvNative as { seek: ReturnType<typeof vi.fn> }).seek).toHaveBeenCalledWith(10, false);
    await Promise.resolve();
  });

  it('a bus listener without a bus, or one that throws, is a no-op that can be switched off', () => {
    g.appNative = {
      on: () => {
        throw new Error('no bus');
      },
    };
    const off = host().on('player-state', () => {});
    expect(() => off()).not.toThrow();
  });
});

describe('televisions and plain browsers', () => {
  it('a Samsung television gets its remote keys registered, exits through its application, holds off the screensaver', () => {
    const registered: string[] = [];
    const exit = vi.fn();
    const setScreenSaver = vi.fn();
    g.tizen = {
      tvinputdevice: { registerKey: (k: string) => registered.push(k) },
      application: { getCurrentApplication: () => ({ exit }) },
    };
    g.webapis = { appcommon: { setScreenSaver, AppCommonScreenSaverState: { SCREEN_SAVER_ON: 1, SCREEN_SAVER_OFF: 0 } } };
    const port = host();
    expect(port.kind).toBe('tv');
    port.start();
    expect(registered).toEqual(TIZEN_KEYS);
    port.setScreensaver(false);
    port.setScreensaver(true);
    expect(setScreenSaver.mock.calls).toEqual([[0], [1]]);
    port.exit();
    expect(exit).toHaveBeenCalledOnce();
  });

  it('LG exits by going back to the platform and comes to the front on relaunch', () => {
    const platformBack = vi.fn();
    const activate = vi.fn();
    g.webOS = { platformBack };
    g.PalmSystem = { activate };
    host().exit();
    host().raise();
    expect([platformBack.mock.calls.length, activate.mock.calls.length]).toEqual([1, 1]);
  });

  it('a plain browser has none of the host’s calls: each answers unavailable', async () => {
    const port = host();
    expect(port.kind).toBe('browser');
    expect(port.has('fullscreen')).toBe(false);
    for (const p of [port.toggleFullscreen(), port.dohSet(1), port.installUpdate(() => {})]) {
      expect((await failure(p)).kind).toBe('unavailable');
    }
    expect(() => port.exit()).not.toThrow();
  });
});
