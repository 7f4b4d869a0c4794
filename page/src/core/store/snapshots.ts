import { kvDelete, kvDeleteWithPrefix, kvGet, kvKeysWithPrefix, kvPut } from './kv';
import { isPlainObject } from './local';

// Catalogue snapshots: the four lists a screen needs first (live categories, live streams, film and
// series categories) are written to the key-value database so that the next start can show them
// before the panel has answered. The catalogue cache owns freshness; this module only persists
// and restores its entries.

export const SNAPSHOT_PREFIX = 'ovz_snap:';
export const SNAPSHOT_NAMES: readonly string[] = ['liveCats', 'liveStreams', 'vodCats', 'seriesCats'];
/** Longer lists are not worth the write: they stay in the in-memory cache only. */
export const SNAPSHOT_MAX_ITEMS = 96000;
export const SNAPSHOT_MAX_AGE_MS = 24 * 60 * 60 * 1000;

/** One catalogue cache entry: when the value was fetched, and the panel's parsed answer. */
export interface CatalogueEntry {
  at: number;
  value: unknown;
}

/** What the snapshot store needs of an account: the two parts of the cache key. */
export interface SnapshotAccount {
  baseUrl: string;
  username: string;
}

/** Where restored snapshots go: the catalogue cache (a Map of entries fits as it is). */
export interface SnapshotTarget {
  get(key: string): CatalogueEntry | undefined;
  set(key: string, entry: CatalogueEntry): unknown;
}

export function catalogueCacheKey(account: SnapshotAccount, name: string): string {
  return `${account.baseUrl}|${account.username}|${name}`;
}

export function snapshotEligible(name: string, value: unknown): boolean {
  if (!SNAPSHOT_NAMES.includes(name)) return false;
  return !(Array.isArray(value) && value.length > SNAPSHOT_MAX_ITEMS);
}

/**
 * Persists a freshly fetched list when it is one of the four snapshot lists and not too long.
 * The caller does not wait for it: the returned promise always resolves.
 */
export async function saveSnapshot(account: SnapshotAccount, name: string, value: unknown): Promise<void> {
  if (!snapshotEligible(name, value)) return;
  const entry: CatalogueEntry = { at: Date.now(), value };
  try {
    await kvPut(SNAPSHOT_PREFIX + catalogueCacheKey(account, name), entry);
  } catch {
    // a snapshot is only an accelerator
  }
}

let target: SnapshotTarget | null = null;
// Entries restored before the catalogue cache bound itself wait here.
const pending = new Map<string, CatalogueEntry>();

function offer(into: SnapshotTarget, key: string, entry: CatalogueEntry): void {
  const held = into.get(key);
  if (held && held.at >= entry.at) return;
  into.set(key, entry);
}

/**
 * Connects the catalogue cache that restored snapshots are put into. Entries restored before the
 * cache was bound are handed over now, again without replacing anything newer.
 */
export function bindSnapshotCache(into: SnapshotTarget): void {
  target = into;
  for (const [key, entry] of pending) offer(into, key, entry);
  pending.clear();
}

function isUsableRecord(rec: unknown, now: number): rec is CatalogueEntry {
  if (!isPlainObject(rec)) return false;
  const at = rec.at;
  if (typeof at !== 'number' || !Number.isFinite(at) || at <= 0) return false;
  if (now - at > SNAPSHOT_MAX_AGE_MS) return false;
  // A fetch time in the future (the clock was set back) would keep the list "fresh" for as long
  // as the clock lags, hiding every later change on the panel; such a record is dropped as well.
  return at <= now;
}

let loading: Promise<void> | null = null;

/** Restores the snapshots into the catalogue cache, once per page; every caller shares one promise. */
export function loadSnapshots(): Promise<void> {
  if (!loading) loading = restore();
  return loading;
}

async function restore(): Promise<void> {
  try {
    const keys = await kvKeysWithPrefix(SNAPSHOT_PREFIX);
    const now = Date.now();
    await Promise.all(
      keys.map(async (key) => {
        try {
          const rec = await kvGet(key);
          if (!isUsableRecord(rec, now)) {
            await kvDelete(key);
            return;
          }
          const entry: CatalogueEntry = { at: rec.at, value: rec.value };
          const cacheKey = key.slice(SNAPSHOT_PREFIX.length);
          if (target) offer(target, cacheKey, entry);
          else pending.set(cacheKey, entry);
        } catch {
          // one unreadable record must not keep the others back
        }
      }),
    );
  } catch {
    // the catalogue then simply comes from the network
  }
}

export async function clearSnapshots(): Promise<void> {
  pending.clear();
  await kvDeleteWithPrefix(SNAPSHOT_PREFIX);
}
