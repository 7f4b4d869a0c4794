import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type StoreModule = typeof import('./index');

const HOUR = 60 * 60 * 1000;
const account = { baseUrl: 'http://panel.example:8080/', username: 'ana' };

// Each test gets a fresh database and a fresh copy of the module, whose open outcome is
// remembered per page.
async function freshModule(): Promise<StoreModule> {
  vi.resetModules();
  return import('./index');
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  // Only the clock and the page's own timers are faked; the database schedules on setImmediate.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2026-12-01T12:00:00Z'));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('key-value database', () => {
  it('stores, lists by prefix and deletes by prefix', async () => {
    const kv = await freshModule();
    expect(await kv.kvPut('ovz_snap:a', { n: 1 })).toBe(true);
    expect(await kv.kvPut('ovz_snap:b', { n: 2 })).toBe(true);
    expect(await kv.kvPut('ovz_snaq', 3)).toBe(true);
    expect(await kv.kvPut('other', 4)).toBe(true);

    expect(await kv.kvGet('ovz_snap:b')).toEqual({ n: 2 });
    expect(await kv.kvGet('missing')).toBeUndefined();
    expect(await kv.kvKeysWithPrefix('ovz_snap:')).toEqual(['ovz_snap:a', 'ovz_snap:b']);

    await kv.kvDeleteWithPrefix('ovz_snap:');
    expect(await kv.kvKeysWithPrefix('ovz_')).toEqual(['ovz_snaq']);
    await kv.kvDelete('other');
    expect(await kv.kvGet('other')).toBeUndefined();
  });

  it('gives up after 3 s on a database that never opens, and nothing rejects', async () => {
    const open = vi.fn(() => ({}) as IDBOpenDBRequest); // a request that never answers
    globalThis.indexedDB = { open } as unknown as IDBFactory;
    const kv = await freshModule();

    const get = kv.kvGet('k');
    const put = kv.kvPut('k', 1);
    await vi.advanceTimersByTimeAsync(2999);
    let settled = false;
    void get.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);

    await vi.advanceTimersByTimeAsync(1);
    await expect(get).resolves.toBeUndefined();
    await expect(put).resolves.toBe(false);
    await expect(kv.kvKeysWithPrefix('')).resolves.toEqual([]);
    await expect(kv.kvDelete('k')).resolves.toBeUndefined();
    await expect(kv.kvDeleteWithPrefix('')).resolves.toBeUndefined();
    await expect(kv.loadSnapshots()).resolves.toBeUndefined();
    // The outcome is remembered: one attempt per page.
    expect(open).toHaveBeenCalledTimes(1);
  });

  it('reads as empty when the web view has no database at all', async () => {
    (globalThis as { indexedDB?: IDBFactory }).indexedDB = undefined;
    const kv = await freshModule();
    expect(await kv.kvPut('k', 1)).toBe(false);
    expect(await kv.kvGet('k')).toBeUndefined();
  });

  it('answers empty for a value the database cannot store', async () => {
    const kv = await freshModule();
    expect(await kv.kvPut('fn', () => 1)).toBe(false);
  });
});

describe('catalogue snapshots', () => {
  it('persists only the four snapshot lists, and no list longer than 96000 elements', async () => {
    const s = await freshModule();
    const big = new Array(96001).fill(0);
    const limit = new Array(96000).fill(0);
    await s.saveSnapshot(account, 'liveStreams', big);
    await s.saveSnapshot(account, 'vodCats', limit);
    await s.saveSnapshot(account, 'liveCats', { not: 'an array' });
    await s.saveSnapshot(account, 'vod:all', [1]);

    const keys = await s.kvKeysWithPrefix(s.SNAPSHOT_PREFIX);
    expect(keys.sort()).toEqual(['ovz_snap:http://panel.example:8080/|ana|liveCats', 'ovz_snap:http://panel.example:8080/|ana|vodCats']);
    const rec = (await s.kvGet(keys.find((k) => k.endsWith('vodCats'))!)) as { at: number; value: unknown[] };
    expect(rec.at).toBe(Date.now());
    expect(rec.value).toHaveLength(96000);
  });

  it('restores fresh snapshots into the catalogue cache and deletes stale or broken ones', async () => {
    const s = await freshModule();
    const now = Date.now();
    const key = (name: string) => `ovz_snap:${s.catalogueCacheKey(account, name)}`;
    await s.kvPut(key('liveCats'), { at: now - 23 * HOUR, value: ['fresh'] });
    await s.kvPut(key('vodCats'), { at: now - 25 * HOUR, value: ['old'] });
    await s.kvPut(key('seriesCats'), { at: '1700000000000', value: [] });
    await s.kvPut(key('liveStreams'), { at: now + HOUR, value: ['future'] });

    const next = await freshModule();
    const cache = new Map<string, { at: number; value: unknown }>();
    next.bindSnapshotCache(cache);
    const first = next.loadSnapshots();
    expect(next.loadSnapshots()).toBe(first);
    await first;

    expect([...cache.keys()]).toEqual([next.catalogueCacheKey(account, 'liveCats')]);
    expect(cache.get(next.catalogueCacheKey(account, 'liveCats'))).toEqual({ at: now - 23 * HOUR, value: ['fresh'] });
    expect(await next.kvKeysWithPrefix(next.SNAPSHOT_PREFIX)).toEqual([key('liveCats')]);
  });

  it('never replaces a newer cache entry, and hands over entries restored before the cache was bound', async () => {
    const s = await freshModule();
    const now = Date.now();
    await s.kvPut(`ovz_snap:${s.catalogueCacheKey(account, 'liveCats')}`, { at: now - HOUR, value: ['snap'] });
    await s.kvPut(`ovz_snap:${s.catalogueCacheKey(account, 'vodCats')}`, { at: now - HOUR, value: ['snap'] });

    const next = await freshModule();
    await next.loadSnapshots();
    const cache = new Map([[next.catalogueCacheKey(account, 'liveCats'), { at: now, value: ['network'] }]]);
    next.bindSnapshotCache(cache);
    expect(cache.get(next.catalogueCacheKey(account, 'liveCats'))?.value).toEqual(['network']);
    expect(cache.get(next.catalogueCacheKey(account, 'vodCats'))?.value).toEqual(['snap']);
  });

  it('clears every snapshot and nothing else', async () => {
    const s = await freshModule();
    await s.saveSnapshot(account, 'liveCats', []);
    await s.saveSnapshot(account, 'seriesCats', []);
    await s.kvPut('unrelated', 1);
    await s.clearSnapshots();
    expect(await s.kvKeysWithPrefix('')).toEqual(['unrelated']);
  });
});
