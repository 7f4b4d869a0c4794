// The catalogue cache in front of the panel: one request per list and account at a time, shared by
// every screen that asks; lists are served stale while they are fetched again, and a version number
// tells screens when a background refresh has brought something new.
import { CATALOGUE_FRESH_MS } from '../net';
import {
  SNAPSHOT_NAMES,
  bindSnapshotCache,
  catalogueCacheKey,
  clearSnapshots,
  loadSnapshots,
  saveSnapshot,
  type CatalogueEntry,
} from '../store';
import { panelApi } from './api';
import { PanelError } from './errors';
import type { XtreamSession } from './session';

type Id = string | number;

interface Flight {
  promise: Promise<unknown>;
  staleServed: boolean;
}

const entries = new Map<string, CatalogueEntry>();
// Snapshots restored from the key-value database land directly in this map.
bindSnapshotCache(entries);
const inFlight = new Map<string, Flight>();
const listeners = new Set<() => void>();
let version = 0;
// Bumped by clearing, so that a request started before a clear does not refill the cleared cache.
let generation = 0;
let lastPrefetch: string | undefined;

export function catalogueVersion(): number {
  return version;
}

/** Calls the listener whenever the version changes; returns the function that stops it. */
export function subscribeCatalogueVersion(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function bumpVersion(): void {
  version++;
  for (const l of [...listeners]) {
    try {
      l();
    } catch {
      // One failing screen must not keep the others from reloading.
    }
  }
}

/** The cached entry for a key, if any (fresh or not). */
export function peekCatalogueEntry(key: string): CatalogueEntry | undefined {
  return entries.get(key);
}

function persist(session: XtreamSession, name: string, value: unknown): void {
  try {
    Promise.resolve(saveSnapshot(session, name, value)).catch(() => undefined);
  } catch {
    // The snapshot store swallows its own failures; this only guards the caller.
  }
}

async function snapshotsLoaded(): Promise<void> {
  try {
    await loadSnapshots();
  } catch {
    // Without snapshots the catalogue still works from the network.
  }
}

async function cachedCall(session: XtreamSession, name: string, loader: () => Promise<unknown>): Promise<unknown> {
  if (SNAPSHOT_NAMES.includes(name)) await snapshotsLoaded();
  const key = catalogueCacheKey(session, name);
  const entry = entries.get(key);
  if (entry && Date.now() - entry.at < CATALOGUE_FRESH_MS) return entry.value;
  const running = inFlight.get(key);
  if (running) {
    if (entry) {
      running.staleServed = true;
      return entry.value;
    }
    return running.promise;
  }
  const gen = generation;
  const flight: Flight = { promise: Promise.resolve(), staleServed: !!entry };
  const done = () => {
    if (inFlight.get(key) === flight) inFlight.delete(key);
  };
  flight.promise = loader().then(
    (value) => {
      done();
      if (gen === generation) {
        entries.set(key, { at: Date.now(), value });
        persist(session, name, value);
        if (flight.staleServed) bumpVersion();
      }
      return value;
    },
    (err: unknown) => {
      done();
      throw err;
    },
  );
  inFlight.set(key, flight);
  if (entry) {
    // The caller has its answer already; a failure of the refresh leaves the stale entry for the
    // next call to try again.
    flight.promise.catch(() => undefined);
    return entry.value;
  }
  return flight.promise;
}

/** Error of an `epg` request dropped from the limiter's queue before it started. */
export class EpgCancelledError extends PanelError {
  readonly cancelled = true;
  constructor() {
    super('network', 'cerere EPG anulata');
  }
}

export function isEpgCancelled(err: unknown): boolean {
  return err instanceof EpgCancelledError;
}

const EPG_PARALLEL = 4;
let epgRunning = 0;
let epgQueue: { start: () => void; cancel: () => void }[] = [];

function nextEpg(): void {
  while (epgRunning < EPG_PARALLEL && epgQueue.length > 0) {
    const job = epgQueue.shift() as { start: () => void };
    job.start();
  }
}

function limited<T>(task: () => Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const start = () => {
      epgRunning++;
      let p: Promise<T>;
      try {
        p = task();
      } catch (err) {
        p = Promise.reject(err);
      }
      p.then(resolve, reject).finally(() => {
        epgRunning--;
        nextEpg();
      });
    };
    if (epgRunning < EPG_PARALLEL) start();
    else epgQueue.push({ start, cancel: () => reject(new EpgCancelledError()) });
  });
}

/** Drops every `epg` request still waiting for the limiter; each fails at once. */
export function cancelQueuedEpg(): void {
  const queued = epgQueue;
  epgQueue = [];
  for (const job of queued) job.cancel();
}

const cat = (id?: Id | null) => (id === undefined || id === null || id === '' ? 'all' : String(id));

export const cachedCatalogue = {
  liveCategories: (s: XtreamSession) => cachedCall(s, 'liveCats', () => panelApi.liveCategories(s)),
  liveStreams: (s: XtreamSession) => cachedCall(s, 'liveStreams', () => panelApi.liveStreams(s)),
  vodCategories: (s: XtreamSession) => cachedCall(s, 'vodCats', () => panelApi.vodCategories(s)),
  vodStreams: (s: XtreamSession, categoryId?: Id | null) =>
    cachedCall(s, 'vod:' + cat(categoryId), () => panelApi.vodStreams(s, categoryId)),
  seriesCategories: (s: XtreamSession) => cachedCall(s, 'seriesCats', () => panelApi.seriesCategories(s)),
  series: (s: XtreamSession, categoryId?: Id | null) => cachedCall(s, 'series:' + cat(categoryId), () => panelApi.series(s, categoryId)),
  epg: (s: XtreamSession, streamId: Id) => cachedCall(s, 'epg:' + streamId, () => limited(() => panelApi.simpleDataTable(s, streamId))),
};

/** Warms the live lists of a line once per distinct account. */
export function prefetchLine(session: XtreamSession): void {
  const id = session.baseUrl + '|' + session.username;
  if (id === lastPrefetch) return;
  lastPrefetch = id;
  cachedCatalogue.liveCategories(session).catch(() => undefined);
  cachedCatalogue.liveStreams(session).catch(() => undefined);
}

export function clearCatalogueCache(): void {
  entries.clear();
  inFlight.clear();
  generation++;
  try {
    Promise.resolve(clearSnapshots()).catch(() => undefined);
  } catch {
    // Snapshots are a convenience; the memory cache is already empty.
  }
  bumpVersion();
}
