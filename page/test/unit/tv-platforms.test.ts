// The page's television port against the platform stand-ins (test/tv/standins.mjs): the keys
// registered at start, leaving the app the way each platform expects, the screensaver held off
// while something plays, and which engine plays films and live channels.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { deviceModelName, platformId } from '../../src/platform/detect';
import { host, TIZEN_KEYS } from '../../src/platform/hostPort';
import { choosePlaybackEngine } from '../../src/playback/choose';
import { installTizen, installWebos, USER_AGENTS } from '../tv/standins.mjs';

interface TvRecord {
  calls: unknown[][];
  registered?: Set<string>;
  screensaver: boolean;
  locks?: number;
}

const g = globalThis as unknown as Record<string, unknown>;
const tv = (): TvRecord => g.__tv as TvRecord;
const calls = (prefix: string) => tv().calls.filter((c) => String(c[0]).startsWith(prefix));

function as(platform: 'tizen' | 'webos', options: Record<string, unknown> = {}): void {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(USER_AGENTS[platform]);
  if (platform === 'tizen') installTizen(globalThis, options);
  else installWebos(globalThis, options);
}

afterEach(() => {
  vi.restoreAllMocks();
  for (const name of ['__tv', 'tizen', 'webapis', 'webOS', 'PalmSystem']) delete g[name];
  delete (navigator as unknown as Record<string, unknown>).wakeLock;
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe.each([
  { platform: 'tizen' as const, model: 'Samsung Tizen TV' },
  { platform: 'webos' as const, model: 'LG webOS TV' },
])('$platform', ({ platform, model }) => {
  it('is detected, with the model name the device registers under', () => {
    as(platform);
    expect([platformId(), deviceModelName(), host().kind]).toEqual([platform, model, 'tv']);
  });

  it('films and live channels play through the TV’s own engine', () => {
    as(platform);
    for (const url of ['http://p.example/movie/u/p/7.mkv', 'http://p.example/live/u/p/1.ts', 'http://p.example/live/u/p/1.m3u8']) {
      expect(choosePlaybackEngine(url)).toBe('nativ');
    }
  });
});

describe('Samsung Tizen', () => {
  it('registers every key the page needs, each a key the remote has', () => {
    as('tizen');
    host().start();
    expect(calls('registerKey').map((c) => c[1])).toEqual(TIZEN_KEYS);
    expect([...tv().registered!].sort()).toEqual([...TIZEN_KEYS].sort());
    for (const colour of ['ColorF0Red', 'ColorF1Green', 'ColorF2Yellow', 'ColorF3Blue', 'MediaPlayPause', '0', '9']) {
      expect(tv().registered!.has(colour)).toBe(true);
    }
  });

  it('exits through the current application', () => {
    as('tizen');
    host().exit();
    expect(calls('application.')).toEqual([['application.exit']]);
  });

  it('holds the screensaver off while playing and lets it run after', () => {
    as('tizen');
    host().setScreensaver(false);
    expect(tv().screensaver).toBe(false);
    host().setScreensaver(true);
    expect(calls('setScreenSaver')).toEqual([
      ['setScreenSaver', 'off'],
      ['setScreenSaver', 'on'],
    ]);
    expect(tv().screensaver).toBe(true);
  });
});

describe('LG webOS', () => {
  it.each([
    { library: true, expected: [['webOS.platformBack']] },
    { library: false, expected: [['PalmSystem.platformBack']] },
  ])('exits by going back to the platform (webOSTV.js bundled: $library)', ({ library, expected }) => {
    as('webos', { library });
    host().exit();
    expect(tv().calls.filter((c) => String(c[0]).endsWith('platformBack'))).toEqual(expected);
  });

  it('comes to the front when relaunched', () => {
    as('webos');
    host().raise();
    expect(calls('PalmSystem.activate')).toHaveLength(1);
  });

  it('holds one screen wake lock while playing, asked for once, and releases it after', async () => {
    as('webos');
    host().setScreensaver(false);
    await settle();
    host().setScreensaver(false);
    await settle();
    expect([tv().screensaver, tv().locks]).toEqual([false, 1]);
    host().setScreensaver(true);
    await settle();
    expect(calls('wakeLock')).toEqual([['wakeLock.request', 'screen'], ['wakeLock.release']]);
    expect([tv().screensaver, tv().locks]).toEqual([true, 0]);
  });
});
