// The page's view of the network. The web view's own online flag is optimistic (a connected
// Wi-Fi with a dead uplink reads as online), so the player asks for a probe of the vendor
// service's health path when a stream stalls; a failed probe while the picture is still moving
// means our server is down, not the user's network, and changes nothing.

import { HEALTH_PROBE_RETRY_MS, HEALTH_PROBE_TIMEOUT_MS, SERVICE_BASE_URL } from './constants';
import { readLocal, writeLocal } from '../store';
import { t } from '../../i18n';

/** How a connectivity change is announced; the shell hands in its toasts. */
export type NoticeKind = 'info' | 'success' | 'error';

export const CONNECTIVITY_LOG_KEY = 'retea_jurnal';
const LOG_MAX_LINES = 30;
const OFFLINE_POLL_MS = 2000;
const PLAYBACK_ALIVE_MS = 6000;

export interface ConnectivityDeps {
  /** Resolves when any answer arrives, rejects on failure; aborted after the probe timeout. */
  probe(url: string, signal: AbortSignal): Promise<unknown>;
  navigatorOnline(): boolean;
  now(): number;
  toast(text: string, kind: NoticeKind): void;
  readLog(): string;
  writeLog(text: string): void;
  healthUrl(now: number): string;
  /** Listens to platform network events; returns nothing (they live as long as the page). */
  watchPlatform?(goOnline: (source: string) => void, goOffline: (source: string) => void): void;
}

export interface Connectivity {
  start(): void;
  stop(): void;
  isOnline(): boolean;
  onConnectivity(listener: (online: boolean) => void): () => void;
  requestConnectivityProbe(): void;
  markPlaybackAlive(): void;
}

function timeOfDay(ms: number): string {
  return new Date(ms).toISOString().slice(11, 19);
}

export function createConnectivity(deps: ConnectivityDeps): Connectivity {
  let online = deps.navigatorOnline();
  let probing = false;
  let reprobeTimer: ReturnType<typeof setTimeout> | null = null;
  let aliveAt = -Infinity;
  let started = false;
  let pollTimer: ReturnType<typeof setInterval> | null = null;
  const listeners = new Set<(online: boolean) => void>();
  const cleanups: (() => void)[] = [];

  function log(message: string): void {
    try {
      const lines = deps.readLog().split('\n').filter(Boolean);
      lines.push(`${timeOfDay(deps.now())} ${message}`);
      deps.writeLog(lines.slice(-LOG_MAX_LINES).join('\n'));
    } catch {
      // The diagnostic log is a convenience; storage trouble must not touch the monitor.
    }
  }

  function set(next: boolean, source: string): void {
    if (next === online) return;
    online = next;
    const word = next ? 'ONLINE' : 'OFFLINE';
    console.log('[retea]', word, 'din', source);
    log(`${word} din ${source}`);
    deps.toast(t(next ? 'net_online' : 'net_offline'), next ? 'success' : 'error');
    for (const l of [...listeners]) {
      try {
        l(next);
      } catch (err) {
        console.error('[retea] listener', err);
      }
    }
  }

  const goOnline = (source: string) => {
    if (!reprobeTimer) set(true, source);
  };
  const goOffline = (source: string) => set(false, source);

  async function probeOnce(): Promise<boolean> {
    const ctl = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        ctl.abort();
        reject(new Error('timeout'));
      }, HEALTH_PROBE_TIMEOUT_MS);
    });
    try {
      await Promise.race([Promise.resolve().then(() => deps.probe(deps.healthUrl(deps.now()), ctl.signal)), timeout]);
      return true;
    } catch {
      return false;
    } finally {
      clearTimeout(timer);
    }
  }

  function reprobe(): void {
    reprobeTimer = setTimeout(async () => {
      if (await probeOnce()) {
        reprobeTimer = null;
        set(true, 'sonda');
      } else {
        reprobe();
      }
    }, HEALTH_PROBE_RETRY_MS);
  }

  function requestConnectivityProbe(): void {
    if (probing || reprobeTimer) return;
    probing = true;
    log(`sonda ceruta (online=${online}, navigator.onLine=${deps.navigatorOnline()})`);
    void probeOnce().then((ok) => {
      probing = false;
      if (ok) {
        set(true, 'sonda');
      } else if (deps.now() - aliveAt < PLAYBACK_ALIVE_MS) {
        console.log('[retea]', 'sonda a picat DAR redarea e vie -> serverul nostru, nu reteaua; tac');
      } else {
        set(false, 'sonda');
        reprobe();
      }
    });
  }

  return {
    start() {
      if (started) return;
      started = true;
      if (typeof window !== 'undefined') {
        const onOnline = () => goOnline('eveniment');
        const onOffline = () => goOffline('eveniment');
        window.addEventListener('online', onOnline);
        window.addEventListener('offline', onOffline);
        cleanups.push(() => {
          window.removeEventListener('online', onOnline);
          window.removeEventListener('offline', onOffline);
        });
      }
      deps.watchPlatform?.(goOnline, goOffline);
      pollTimer = setInterval(() => {
        if (!deps.navigatorOnline()) goOffline('interogare');
      }, OFFLINE_POLL_MS);
    },
    stop() {
      for (const c of cleanups.splice(0)) c();
      if (pollTimer) clearInterval(pollTimer);
      if (reprobeTimer) clearTimeout(reprobeTimer);
      pollTimer = reprobeTimer = null;
      listeners.clear();
      started = false;
    },
    isOnline: () => online,
    onConnectivity(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    requestConnectivityProbe,
    markPlaybackAlive() {
      aliveAt = deps.now();
    },
  };
}

// ---- the page's monitor ------------------------------------------------------------------------

function navigatorOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

/** Samsung's own network listener: gateway or cable state changes arrive before the browser's. */
function watchTizen(goOnline: (s: string) => void, goOffline: (s: string) => void): void {
  try {
    const net = (globalThis as unknown as { webapis?: { network?: Record<string, unknown> } }).webapis?.network;
    if (!net) return;
    const states = (net.NetworkState ?? {}) as Record<string, unknown>;
    const add = net.addNetworkStateChangeListener as ((cb: (v: unknown) => void) => unknown) | undefined;
    add?.call(net, (v: unknown) => {
      if (v === states.GATEWAY_DISCONNECTED || v === states.LAN_CABLE_DETACHED) goOffline('tizen');
      else if (v === states.GATEWAY_CONNECTED) goOnline('tizen');
    });
    const connected = net.isConnectedToGateway as (() => unknown) | undefined;
    if (typeof connected === 'function' && connected.call(net) === false) goOffline('tizen');
  } catch {
    // No platform listener: the browser's own events still serve.
  }
}

// The shell's toasts, handed in when the monitor starts; nothing is shown before that.
let notify: (text: string, kind: NoticeKind) => void = () => undefined;

const monitor = createConnectivity({
  probe: (url, signal) => fetch(url, { mode: 'no-cors', cache: 'no-store', signal }),
  navigatorOnline,
  now: () => Date.now(),
  toast: (text, kind) => notify(text, kind),
  readLog: () => readLocal(CONNECTIVITY_LOG_KEY) ?? '',
  writeLog: (text) => {
    writeLocal(CONNECTIVITY_LOG_KEY, text);
  },
  healthUrl: (now) => `${SERVICE_BASE_URL}health?t=${now}`,
  watchPlatform: watchTizen,
});

export function startConnectivityMonitor(toast: (text: string, kind: NoticeKind) => void): void {
  notify = toast;
  monitor.start();
}
export const isOnline = (): boolean => monitor.isOnline();
export const onConnectivity = (listener: (online: boolean) => void): (() => void) => monitor.onConnectivity(listener);
export const requestConnectivityProbe = (): void => monitor.requestConnectivityProbe();
export const markPlaybackAlive = (): void => monitor.markPlaybackAlive();
