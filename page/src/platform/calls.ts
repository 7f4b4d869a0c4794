// Calls into the host or the television platform that the shell needs. Every one of them is
// optional: a missing object or a call that throws or rejects is ignored, so the same page runs in
// the desktop host, on the televisions and in a plain browser.

import { appNative, swallow } from './bridge';
import { platformId } from './detect';

type Fn = (...args: unknown[]) => unknown;

function global(name: string): Record<string, unknown> | undefined {
  const v = (globalThis as unknown as Record<string, unknown>)[name];
  return v && typeof v === 'object' ? (v as Record<string, unknown>) : undefined;
}

function member(obj: unknown, path: string): unknown {
  let cur: unknown = obj;
  for (const part of path.split('.')) {
    if (!cur || (typeof cur !== 'object' && typeof cur !== 'function')) return undefined;
    cur = (cur as Record<string, unknown>)[part];
  }
  return cur;
}

/** Calls `obj.path(...args)` if it is a function; returns its result, or undefined on any failure. */
export function tryCall(obj: unknown, path: string, ...args: unknown[]): unknown {
  try {
    const parts = path.split('.');
    const owner = parts.length > 1 ? member(obj, parts.slice(0, -1).join('.')) : obj;
    const fn = member(obj, path);
    if (typeof fn !== 'function') return undefined;
    const result = (fn as Fn).apply(owner, args);
    swallow(result);
    return result;
  } catch {
    return undefined;
  }
}

/** The host's bridge call as a promise that never rejects (undefined when missing or failed). */
export function nativeCall(name: string, ...args: unknown[]): Promise<unknown> {
  const a = appNative();
  if (!a || typeof a[name] !== 'function') return Promise.resolve(undefined);
  try {
    return Promise.resolve((a[name] as Fn)(...args)).catch(() => undefined);
  } catch {
    return Promise.resolve(undefined);
  }
}

export function hasNative(name: string): boolean {
  return typeof appNative()?.[name] === 'function';
}

/** Ends the application the way the platform expects. */
export function exitApp(): void {
  if (hasNative('exit')) {
    void nativeCall('exit');
    return;
  }
  switch (platformId()) {
    case 'tizen': {
      const app = tryCall(global('tizen'), 'application.getCurrentApplication');
      tryCall(app, 'exit');
      return;
    }
    case 'webos':
      tryCall(global('webOS'), 'platformBack');
      return;
    case 'vidaa':
      tryCall(globalThis, 'close');
      return;
    case 'vega': {
      const vega = global('vega');
      if (typeof member(vega, 'exit') === 'function') tryCall(vega, 'exit');
      else tryCall(globalThis, 'close');
      return;
    }
    default:
      return;
  }
}

let wakeLock: unknown = null;

/** Lets the television's screensaver run (`on`) or holds it off while something plays. */
export function setScreensaver(on: boolean): void {
  switch (platformId()) {
    case 'webos':
      if (on) {
        tryCall(wakeLock, 'release');
        wakeLock = null;
      } else if (!wakeLock) {
        const req = tryCall(globalThis, 'navigator.wakeLock.request', 'screen');
        if (req && typeof (req as Promise<unknown>).then === 'function') {
          (req as Promise<unknown>).then(
            (lock) => {
              wakeLock = lock;
            },
            () => undefined,
          );
        }
      }
      return;
    case 'tizen': {
      const common = member(global('webapis'), 'appcommon');
      const states = member(common, 'AppCommonScreenSaverState') as Record<string, unknown> | undefined;
      if (states) tryCall(common, 'setScreenSaver', on ? states.SCREEN_SAVER_ON : states.SCREEN_SAVER_OFF);
      return;
    }
    default:
      return;
  }
}

/** Remote keys a Samsung television keeps for itself unless the page asks for them. */
export const TIZEN_KEYS = [
  'MediaPlay',
  'MediaPause',
  'MediaPlayPause',
  'MediaStop',
  'MediaRewind',
  'MediaFastForward',
  'ColorF0Red',
  'ColorF1Green',
  'ColorF2Yellow',
  'ColorF3Blue',
  'ChannelUp',
  'ChannelDown',
  'Info',
  'Menu',
  'Tools',
  '0',
  '1',
  '2',
  '3',
  '4',
  '5',
  '6',
  '7',
  '8',
  '9',
];

export function registerTizenKeys(): void {
  const input = member(global('tizen'), 'tvinputdevice');
  if (!input) return;
  for (const key of TIZEN_KEYS) tryCall(input, 'registerKey', key);
}
