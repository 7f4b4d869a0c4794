// The one way the page asks things of what it runs in: the desktop host (through the objects its
// bridge script defines), a television platform, or a plain browser. Calls are typed by the host's
// declared interface (hostApi.ts); a call that cannot be made or fails rejects with a `HostError`
// that says which, so a caller can tell "not here" from "went wrong". Calls whose answer nobody
// waits for (log lines, bus messages, showing a window) are marked fire-and-forget and never throw.

import { appNative, mpvNative, swallow } from './bridge';
import { platformId } from './detect';
import type { BusMessageTypes, CommandArgs, CommandResult, HostCommand, WindowLabel } from './hostApi';

export type HostErrorKind = 'unavailable' | 'failed';

export class HostError extends Error {
  /** The host's own words for a failure ('' when it gave none). */
  readonly detail: string;
  constructor(
    readonly kind: HostErrorKind,
    readonly call: string,
    detail = '',
  ) {
    super(detail || (kind === 'unavailable' ? `${call} is not available here` : `${call} failed`));
    this.detail = detail;
    this.name = 'HostError';
  }
}

/** What a place may offer. */
export type HostFeature = 'fullscreen' | 'updates' | 'dohSettings' | 'osdWindow' | 'controlsWindow' | 'bus' | 'nativePlayback';

export type OscMode = 'auto' | 'never';

/** The host's recording commands. */
export type RecCommand = Extract<HostCommand, `rec_${string}`>;

/** The desktop host's recorder. */
export interface Recorder {
  call<K extends RecCommand>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>>;
  /** A recording changed state (`rec-changed`). */
  onChanged(cb: (recording: unknown) => void): () => void;
  /** A scheduled recording is due (`rec-due`); the page answers with `rec_begin`. */
  onDue(cb: (due: unknown) => void): () => void;
}

export interface HostPort {
  readonly kind: 'desktop' | 'tv' | 'browser';
  has(feature: HostFeature): boolean;
  /** What the platform needs once at start (the television's remote keys). Fire-and-forget. */
  start(): void;
  /** Brings the application to the front (LG relaunches a running app by event). Fire-and-forget. */
  raise(): void;
  /** Ends the application the way the platform expects. Fire-and-forget. */
  exit(): void;
  /** Lets the screensaver run (`on`) or holds it off while something plays. Fire-and-forget. */
  setScreensaver(on: boolean): void;
  toggleFullscreen(): Promise<boolean>;
  isFullscreen(): Promise<boolean>;
  dohInfo(): Promise<CommandResult<'doh_info'>>;
  dohSet(id: number): Promise<number>;
  checkUpdate(): Promise<CommandResult<'update_check'>>;
  installUpdate(onProgress: (payload: unknown) => void): Promise<CommandResult<'update_install'>>;
  /** mpv's own seek bar. Fire-and-forget. */
  setOsc(mode: OscMode): void;
  /** Over the bus to the host's other windows. Fire-and-forget. */
  send<K extends keyof BusMessageTypes>(name: K, payload: BusMessageTypes[K]): void;
  /** Listens to a bus message; the answer stops listening. A place without a bus never calls back. */
  on<K extends keyof BusMessageTypes>(name: K, cb: (payload: unknown) => void): () => void;
  /** One line into the host's log. Fire-and-forget. */
  log(line: string): void;
  /** The line's own panel host, allowed past the host's address guard (null clears it). Fire-and-forget. */
  allowHost(hostName: string | null): void;
  /** Which of the host's windows this page is in ('main' everywhere else). */
  windowKind(): WindowLabel;
  /** The controls-bar and OSD windows over the picture. Fire-and-forget. */
  showControls(on: boolean): void;
  showOsd(on: boolean): void;
  /** The boxes the OSD page paints; false when the host could not be told. */
  osdShape(boxes: [number, number, number, number][]): boolean;
  /** The keyboard back to the main window. Fire-and-forget. */
  focusMain(): void;
  /** The stream the main window plays, driven from the controls bar. Fire-and-forget. */
  playerPause(): void;
  playerSeek(seconds: number, absolute: boolean): void;
  playerVolume(value: number): void;
  /** mpv's events (loaded, ended, error, pointer activity...). A place without mpv never calls back. */
  onPlayerEvent(cb: (event: unknown) => void): () => void;
  /** The desktop's media controls (MPRIS). A place without them never calls back. */
  onMediaControl(cb: (control: unknown) => void): () => void;
  /** The recorder; null where recordings cannot be made (televisions, browsers, an older host). */
  recorder(): Recorder | null;
  /**
   * A reminder's desktop notification with one action; false where the desktop's notifications
   * cannot be reached (televisions, browsers, an older host).
   */
  notifyReminder(n: { title: string; body: string; action: string; token: string }): boolean;
  /** The action of a reminder's notification, with its token. A place without them never calls back. */
  onNotifyAction(cb: (payload: unknown) => void): () => void;
}

type Fn = (...args: unknown[]) => unknown;

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return '';
}

/** Calls `obj[name]`, as a promise: missing → unavailable, a throw or a rejection → failed. */
function callOn<T>(obj: Record<string, unknown> | undefined, name: string, args: unknown[] = []): Promise<T> {
  const fn = obj?.[name];
  if (typeof fn !== 'function') return Promise.reject(new HostError('unavailable', name));
  try {
    return Promise.resolve((fn as Fn).apply(obj, args) as T).catch((err: unknown) => {
      throw new HostError('failed', name, errorText(err));
    });
  } catch (err) {
    return Promise.reject(new HostError('failed', name, errorText(err)));
  }
}

/** The same, for a caller that does not wait for the answer. */
function fire(obj: Record<string, unknown> | undefined, name: string, args: unknown[] = []): void {
  try {
    const fn = obj?.[name];
    if (typeof fn === 'function') swallow((fn as Fn).apply(obj, args));
  } catch {
    // Nobody waits for this answer.
  }
}

/** A platform object's synchronous answer, or undefined when it cannot be had. */
function syncCall(obj: Record<string, unknown> | undefined, name: string): Record<string, unknown> | undefined {
  try {
    const fn = obj?.[name];
    const v = typeof fn === 'function' ? (fn as Fn).call(obj) : undefined;
    return v && typeof v === 'object' ? (v as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

const has = (obj: Record<string, unknown> | undefined, name: string): boolean => typeof obj?.[name] === 'function';

const unavailable = <T>(call: string): Promise<T> => Promise.reject(new HostError('unavailable', call));

/** Listens to a bus message or a host event through the bridge; without one, never calls back. */
function listenOn(name: string, cb: (payload: unknown) => void): () => void {
  const a = appNative();
  if (!has(a, 'on')) return noBus();
  try {
    const off = (a!.on as Fn)(name, cb);
    return typeof off === 'function' ? (off as () => void) : noBus();
  } catch {
    return noBus();
  }
}

function noBus(): () => void {
  return () => {};
}

/** The desktop host, through `window.appNative` and `window.mpvNative`. */
const desktop: HostPort = {
  kind: 'desktop',
  has(feature) {
    const a = appNative();
    switch (feature) {
      case 'fullscreen':
        return has(a, 'toggleFullscreen');
      case 'updates':
        return has(a, 'checkUpdate');
      case 'dohSettings':
        return has(a, 'dohInfo') && has(a, 'dohSet');
      case 'osdWindow':
        return has(a, 'osdShow');
      case 'controlsWindow':
        return has(a, 'controlsShow');
      case 'bus':
        return has(a, 'send');
      case 'nativePlayback':
        return !!mpvNative()?.available;
    }
  },
  start: () => {},
  raise: () => {},
  exit: () => fire(appNative(), 'exit'),
  setScreensaver: (on) => fire(appNative(), 'idleInhibit', [!on]),
  toggleFullscreen: () => callOn<boolean>(appNative(), 'toggleFullscreen'),
  isFullscreen: () => callOn<boolean>(appNative(), 'isFullscreen'),
  dohInfo: () => callOn(appNative(), 'dohInfo'),
  dohSet: (id) => callOn<number>(appNative(), 'dohSet', [id]),
  checkUpdate: () => callOn(appNative(), 'checkUpdate'),
  installUpdate: (onProgress) => callOn(appNative(), 'installUpdate', [onProgress]),
  setOsc: (mode) => fire(mpvNative(), 'osc', [mode]),
  send: (name, payload) => fire(appNative(), 'send', [name, payload]),
  on(name, cb) {
    return listenOn(name, cb);
  },
  onMediaControl: (cb) => listenOn('media-control', cb),
  notifyReminder(n) {
    const a = appNative();
    if (!has(a, 'notifyReminder')) return false;
    fire(a, 'notifyReminder', [n]);
    return true;
  },
  onNotifyAction: (cb) => listenOn('notify-action', cb),
  recorder() {
    const a = appNative();
    if (!has(a, 'record')) return null;
    return {
      call: (name, args) => callOn(a, 'record', [name, args]),
      onChanged: (cb) => listenOn('rec-changed', cb),
      onDue: (cb) => listenOn('rec-due', cb),
    };
  },
  log: (line) => fire(appNative(), 'log', [line]),
  allowHost: (hostName) => fire(appNative(), 'setAllowedHost', [hostName]),
  windowKind() {
    const a = appNative();
    if (a?.isOsd === true) return 'osd';
    return a?.isControls === true ? 'controls' : 'main';
  },
  showControls: (on) => fire(appNative(), 'controlsShow', [on]),
  showOsd: (on) => fire(appNative(), 'osdShow', [on]),
  osdShape(boxes) {
    const a = appNative();
    if (!has(a, 'osdShape')) return false;
    try {
      swallow((a!.osdShape as Fn)(boxes));
      return true;
    } catch {
      return false;
    }
  },
  focusMain: () => fire(appNative(), 'focusMain'),
  playerPause: () => fire(mpvNative(), 'pause'),
  playerSeek: (seconds, absolute) => fire(mpvNative(), 'seek', [seconds, absolute]),
  playerVolume: (value) => fire(mpvNative(), 'volume', [value]),
  onPlayerEvent(cb) {
    const m = mpvNative();
    if (!has(m, 'onEvent')) return noBus();
    try {
      const off = (m!.onEvent as Fn)(cb);
      return typeof off === 'function' ? (off as () => void) : noBus();
    } catch {
      return noBus();
    }
  },
};

function global(name: string): Record<string, unknown> | undefined {
  const v = (globalThis as unknown as Record<string, unknown>)[name];
  return v && typeof v === 'object' ? (v as Record<string, unknown>) : undefined;
}

function member(obj: unknown, path: string): Record<string, unknown> | undefined {
  let cur: unknown = obj;
  for (const part of path.split('.')) {
    if (!cur || (typeof cur !== 'object' && typeof cur !== 'function')) return undefined;
    cur = (cur as Record<string, unknown>)[part];
  }
  return cur && (typeof cur === 'object' || typeof cur === 'function') ? (cur as Record<string, unknown>) : undefined;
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

let wakeLock: Record<string, unknown> | undefined;

/** A television platform (Samsung Tizen, LG webOS, Hisense VIDAA, Fire TV's web apps). */
const tv: HostPort = {
  kind: 'tv',
  has: () => false,
  start() {
    const input = member(global('tizen'), 'tvinputdevice');
    if (input) for (const key of TIZEN_KEYS) fire(input, 'registerKey', [key]);
  },
  raise: () => fire(global('PalmSystem'), 'activate'),
  exit() {
    switch (platformId()) {
      case 'tizen':
        fire(syncCall(member(global('tizen'), 'application'), 'getCurrentApplication'), 'exit');
        return;
      case 'webos': {
        // webOS is LG's webOSTV.js library (only when an app bundles it); the runtime's own
        // PalmSystem has the same call, and closing the window ends the app on every version.
        const webOS = global('webOS');
        const palm = global('PalmSystem');
        if (has(webOS, 'platformBack')) fire(webOS, 'platformBack');
        else if (has(palm, 'platformBack')) fire(palm, 'platformBack');
        else fire(globalThis as unknown as Record<string, unknown>, 'close');
        return;
      }
      case 'vega': {
        const vega = global('vega');
        if (has(vega, 'exit')) fire(vega, 'exit');
        else fire(globalThis as unknown as Record<string, unknown>, 'close');
        return;
      }
      default:
        fire(globalThis as unknown as Record<string, unknown>, 'close');
    }
  },
  setScreensaver(on) {
    switch (platformId()) {
      case 'webos':
        if (on) {
          fire(wakeLock, 'release');
          wakeLock = undefined;
        } else if (!wakeLock) {
          callOn<Record<string, unknown>>(member(globalThis, 'navigator.wakeLock'), 'request', ['screen']).then(
            (lock) => {
              wakeLock = lock;
            },
            () => undefined,
          );
        }
        return;
      case 'tizen': {
        const common = member(global('webapis'), 'appcommon');
        const states = member(common, 'AppCommonScreenSaverState');
        if (states) fire(common, 'setScreenSaver', [on ? states.SCREEN_SAVER_ON : states.SCREEN_SAVER_OFF]);
        return;
      }
      default:
        return;
    }
  },
  toggleFullscreen: () => unavailable('toggleFullscreen'),
  isFullscreen: () => unavailable('isFullscreen'),
  dohInfo: () => unavailable('dohInfo'),
  dohSet: () => unavailable('dohSet'),
  checkUpdate: () => unavailable('checkUpdate'),
  installUpdate: () => unavailable('installUpdate'),
  setOsc: () => {},
  send: () => {},
  on: noBus,
  log: () => {},
  allowHost: () => {},
  windowKind: () => 'main',
  showControls: () => {},
  showOsd: () => {},
  osdShape: () => false,
  focusMain: () => {},
  playerPause: () => {},
  playerSeek: () => {},
  playerVolume: () => {},
  onPlayerEvent: noBus,
  onMediaControl: noBus,
  recorder: () => null,
  notifyReminder: () => false,
  onNotifyAction: noBus,
};

/** A plain browser: nothing beyond the page itself. */
const browser: HostPort = {
  ...tv,
  kind: 'browser',
  start: () => {},
  raise: () => {},
  exit: () => {},
  setScreensaver: () => {},
};

/** The port of the place the page runs in now (the host's objects and the platform's can arrive late). */
export function host(): HostPort {
  if (appNative()) return desktop;
  const p = platformId();
  return p === 'browser' ? browser : tv;
}
