import { useSyncExternalStore } from 'react';
import {
  DEMO_FAST_POLL_WINDOW_MS,
  REGISTER_BACKOFF_MAX_MS,
  REGISTER_BACKOFF_START_MS,
  STATUS_POLL_FAST_MS,
  STATUS_POLL_SLOW_MS,
  setAllowedHost,
} from '../net';
import { publishDiagnostics } from './diag';
import { offlineUsable, readChosenLineId, readOfflineState, saveChosenLineId, saveOfflineState } from './offline';
import { allowedHostFor, chooseLine, linesFromStatus, onlyDemoLines, type DeviceStatus, type Line } from './playlists';
import { fetchDeviceStatus, registerDevice } from './service';

// The one device state of the page: registers at start (with back-off while the service is
// unreachable), polls the status to pick up playlists added on the website, falls back to the last
// known status for up to 72 hours, and chooses the current line.

export type DevicePhase = 'loading' | 'need_playlist' | 'ready' | 'error';

export interface DeviceStateFields {
  phase: DevicePhase;
  status: DeviceStatus | null;
  line: Line | null;
  lines: Line[];
  /** shown by the device gate screen; "" when none */
  error: string;
  /** true while the applied status is the saved one rather than a fresh answer */
  offline: boolean;
}

export interface DeviceState extends DeviceStateFields {
  setLine(line: Line): void;
  reload(): void;
  refresh(): Promise<boolean>;
}

export interface DeviceStore {
  get(): DeviceState;
  subscribe(listener: () => void): () => void;
  /** Starts as at page start; the same as `reload`. */
  start(): void;
  /** Stops every timer; answers that arrive later are ignored. */
  dispose(): void;
}

// ---- the add-list flag: true while the add-a-playlist screen is open -----------------------------

let addListOpen = false;
const addListListeners = new Set<() => void>();

export function setAddListOpen(open: boolean): void {
  if (open === addListOpen) return;
  addListOpen = open;
  for (const l of [...addListListeners]) l();
}

export function isAddListOpen(): boolean {
  return addListOpen;
}

export function onAddListChange(listener: () => void): () => void {
  addListListeners.add(listener);
  return () => {
    addListListeners.delete(listener);
  };
}

// ---- the state holder ---------------------------------------------------------------------------

/** When this page was loaded; the fast demo poll runs during the first ten minutes after it. */
const PAGE_LOADED_AT = Date.now();

export function registerRetryDelayMs(failedStarts: number): number {
  return Math.min(REGISTER_BACKOFF_MAX_MS, REGISTER_BACKOFF_START_MS * 2 ** failedStarts);
}

function messageOf(err: unknown, fallback: string): string {
  const m = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  return m || fallback;
}

export interface DeviceStoreOptions {
  /** the page's load time (the start of the fast-poll window); the module's load time by default */
  loadedAt?: number;
}

export function createDeviceStore(options: DeviceStoreOptions = {}): DeviceStore {
  const loadedAt = options.loadedAt ?? PAGE_LOADED_AT;
  const listeners = new Set<() => void>();
  let fields: DeviceStateFields = { phase: 'loading', status: null, line: null, lines: [], error: '', offline: false };
  let disposed = false;
  let failedStarts = 0;
  let startRun = 0;
  let retryTimer: ReturnType<typeof setTimeout> | undefined;
  let pollTimer: ReturnType<typeof setInterval> | undefined;
  let pollInputs = '';
  let windowTimer: ReturnType<typeof setTimeout> | undefined;

  const setLine = (line: Line): void => {
    if (disposed) return;
    const id = line.playlist?.id;
    if (typeof id === 'number' && Number.isFinite(id)) saveChosenLineId(id);
    update({ line });
  };

  const reload = (): void => start();

  const refresh = async (): Promise<boolean> => {
    try {
      const status = await registerDevice();
      if (disposed) return false;
      applyFresh(status);
      return true;
    } catch {
      return false;
    }
  };

  let snapshot: DeviceState = { ...fields, setLine, reload, refresh };

  function update(change: Partial<DeviceStateFields>): void {
    const before = fields.line;
    fields = { ...fields, ...change };
    if (fields.line !== before && allowedHostFor(fields.line) !== allowedHostFor(before)) setAllowedHost(allowedHostFor(fields.line));
    snapshot = { ...fields, setLine, reload, refresh };
    for (const l of [...listeners]) l();
    rearmPoll();
  }

  /** The fields that applying a status changes. */
  function statusChange(status: DeviceStatus): Partial<DeviceStateFields> {
    const lines = linesFromStatus(status);
    if (lines.length === 0) return { status, lines, line: null, phase: 'need_playlist' };
    const savedId = readChosenLineId();
    publishDiagnostics(lines, chooseLine(lines, null, savedId), savedId);
    return { status, lines, line: chooseLine(lines, fields.line, savedId), phase: 'ready' };
  }

  function applyFresh(status: DeviceStatus): void {
    saveOfflineState(status);
    if (retryTimer !== undefined) {
      // A registration went through by other means; the pending retry has nothing left to do.
      clearTimeout(retryTimer);
      retryTimer = undefined;
      failedStarts = 0;
    }
    update({ ...statusChange(status), offline: false, error: '' });
  }

  function offlineFallback(): boolean {
    const saved = readOfflineState();
    if (!saved || !offlineUsable(saved)) return false;
    update({ ...statusChange(saved.stare), offline: true, error: '' });
    return true;
  }

  function start(): void {
    if (disposed) return;
    if (retryTimer !== undefined) clearTimeout(retryTimer);
    retryTimer = undefined;
    const run = ++startRun;
    update({ phase: 'loading', error: '' });
    registerDevice().then(
      (status) => {
        // A later start (reload) owns the outcome; this one's answer is stale.
        if (disposed || run !== startRun) return;
        failedStarts = 0;
        applyFresh(status);
      },
      (err: unknown) => {
        if (disposed || run !== startRun) return;
        const delay = registerRetryDelayMs(failedStarts);
        failedStarts += 1;
        // With a usable saved state the page stays ready; recovery comes from the status poll.
        if (offlineFallback()) return;
        update({ error: messageOf(err, 'cannot reach server'), phase: 'error' });
        retryTimer = setTimeout(() => {
          retryTimer = undefined;
          start();
        }, delay);
      },
    );
  }

  function pollTick(): void {
    fetchDeviceStatus().then(
      (status) => {
        if (disposed) return;
        applyFresh(status);
      },
      (err: unknown) => {
        if (disposed || offlineFallback()) return;
        const message = messageOf(err, 'network error');
        if (readOfflineState() !== null) {
          // The saved state exists but is too old to stand in for the service.
          update({ offline: false, error: message, phase: 'error' });
        } else if (fields.phase === 'loading') {
          update({ error: message, phase: 'error' });
        }
      },
    );
  }

  function inStartWindow(): boolean {
    return Date.now() < loadedAt + DEMO_FAST_POLL_WINDOW_MS;
  }

  /** Re-arms the poll whenever one of its inputs changed; leaves a running poll alone otherwise. */
  function rearmPoll(): void {
    if (disposed) return;
    const onlyDemo = onlyDemoLines(fields.lines);
    const startWindow = inStartWindow();
    const inputs = [fields.phase, onlyDemo, addListOpen, startWindow].join('|');
    if (inputs === pollInputs) return;
    pollInputs = inputs;
    if (pollTimer !== undefined) clearInterval(pollTimer);
    pollTimer = undefined;
    if (fields.phase === 'error') return;
    const fast =
      fields.phase === 'loading' ||
      fields.phase === 'need_playlist' ||
      (fields.phase === 'ready' && onlyDemo && (addListOpen || startWindow));
    pollTimer = setInterval(pollTick, fast ? STATUS_POLL_FAST_MS : STATUS_POLL_SLOW_MS);
  }

  const stopWatchingAddList = onAddListChange(rearmPoll);
  const windowLeft = loadedAt + DEMO_FAST_POLL_WINDOW_MS - Date.now();
  if (windowLeft > 0) windowTimer = setTimeout(rearmPoll, windowLeft);

  return {
    get: () => snapshot,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    start,
    dispose() {
      if (disposed) return;
      disposed = true;
      if (retryTimer !== undefined) clearTimeout(retryTimer);
      if (pollTimer !== undefined) clearInterval(pollTimer);
      if (windowTimer !== undefined) clearTimeout(windowTimer);
      retryTimer = pollTimer = windowTimer = undefined;
      stopWatchingAddList();
    },
  };
}

// ---- the page-wide instance ---------------------------------------------------------------------

let pageStore: DeviceStore | null = null;

/** The page's device state, created and started on first use. */
export function deviceStore(): DeviceStore {
  if (!pageStore) {
    pageStore = createDeviceStore();
    pageStore.start();
  }
  return pageStore;
}

/** Ends the page's device state (the app root goes away); a later use starts a new one. */
export function disposeDeviceState(): void {
  pageStore?.dispose();
  pageStore = null;
}

/** The device state for a component; it redraws on every change. */
export function useDeviceState(): DeviceState {
  const store = deviceStore();
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
