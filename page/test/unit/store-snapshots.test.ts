import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The snapshot store together with the catalogue cache it feeds, over a fake panel.
vi.mock('../../src/core/net', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/core/net')>()),
  guardedFetch: vi.fn(),
}));

const session = { baseUrl: 'http://panel.example/', username: 'ana', password: 'p' };
const HOUR = 3600_000;

async function newPage() {
  vi.resetModules();
  const net = await import('../../src/core/net');
  const store = await import('../../src/core/store');
  const xtream = await import('../../src/core/xtream');
  vi.mocked(net.guardedFetch).mockReset();
  return { guardedFetch: vi.mocked(net.guardedFetch), store, xtream };
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2026-12-01T12:00:00Z'));
});
afterEach(() => {
  vi.useRealTimers();
});

describe('catalogue snapshots across a restart', () => {
  it('keeps a 96001-channel live list in memory only', async () => {
    const { guardedFetch, store, xtream } = await newPage();
    const channels = Array.from({ length: 96001 }, (_, i) => ({ stream_id: i }));
    guardedFetch.mockResolvedValue(new Response(JSON.stringify(channels)));

    const list = (await xtream.cachedCatalogue.liveStreams(session)) as unknown[];
    expect(list).toHaveLength(96001);
    expect(await xtream.cachedCatalogue.liveStreams(session)).toBe(list);
    expect(guardedFetch).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(await store.kvKeysWithPrefix(store.SNAPSHOT_PREFIX)).toEqual([]);
  });

  it('serves a persisted list after a restart, and fetches again once the snapshot is 25 hours old', async () => {
    let page = await newPage();
    page.guardedFetch.mockResolvedValue(new Response(JSON.stringify([{ category_id: '1' }])));
    await page.xtream.cachedCatalogue.liveCategories(session);
    await vi.waitFor(async () => expect(await page.store.kvKeysWithPrefix('ovz_snap:')).toHaveLength(1));

    vi.setSystemTime(Date.now() + 5 * 60_000);
    page = await newPage();
    expect(await page.xtream.cachedCatalogue.liveCategories(session)).toEqual([{ category_id: '1' }]);
    expect(page.guardedFetch).not.toHaveBeenCalled();

    vi.setSystemTime(Date.now() + 25 * HOUR);
    page = await newPage();
    page.guardedFetch.mockResolvedValue(new Response(JSON.stringify([{ category_id: '2' }])));
    expect(await page.xtream.cachedCatalogue.liveCategories(session)).toEqual([{ category_id: '2' }]);
    expect(page.guardedFetch).toHaveBeenCalledTimes(1);
  });
});
