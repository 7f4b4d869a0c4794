import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { XtreamSession } from '../../src/core/xtream';

// The catalogue cache is page-wide state, so every case loads the modules afresh with an empty
// database; the panel is a scripted fetch whose answers the test releases when it chooses.

const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'ana', password: 'pw' };
const MINUTE = 60_000;

interface Call {
  url: string;
  answer(body: unknown, status?: number): void;
  fail(err: Error): void;
}
let calls: Call[];

async function load() {
  vi.resetModules();
  const xtream = await import('../../src/core/xtream');
  const store = await import('../../src/core/store');
  return { ...xtream, store };
}

function action(url: string): string {
  return url.split('&action=')[1] ?? '';
}

/** Lets promise chains and database callbacks run without moving the fake clock. */
async function flush() {
  for (let i = 0; i < 20; i++) await new Promise<void>((r) => setImmediate(r));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(new Date('2026-03-01T12:00:00Z'));
  (globalThis as { indexedDB: unknown }).indexedDB = new IDBFactory();
  calls = [];
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.stubGlobal(
    'fetch',
    vi.fn(
      (url: string, init?: RequestInit) =>
        new Promise<Response>((resolve, reject) => {
          init?.signal?.addEventListener('abort', () => reject(new Error('aborted')));
          calls.push({
            url,
            answer: (body, status = 200) => resolve(new Response(JSON.stringify(body), { status })),
            fail: reject,
          });
        }),
    ),
  );
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('cached catalogue', () => {
  it('lets two screens asking at once share one request', async () => {
    const { cachedCatalogue } = await load();
    const a = cachedCatalogue.liveStreams(session);
    const b = cachedCatalogue.liveStreams(session);
    await flush();
    expect(calls.map((c) => action(c.url))).toEqual(['get_live_streams']);
    calls[0].answer([{ stream_id: 1 }]);
    expect(await a).toEqual([{ stream_id: 1 }]);
    expect(await b).toBe(await a);
    expect(await cachedCatalogue.liveStreams(session)).toBe(await a);
    expect(calls).toHaveLength(1);
  });

  it('serves a list fetched 11 minutes ago at once and bumps the version once when the refresh lands', async () => {
    const { cachedCatalogue, catalogueVersion, subscribeCatalogueVersion } = await load();
    const first = cachedCatalogue.liveCategories(session);
    await flush();
    calls[0].answer([{ category_id: '1' }]);
    const old = await first;

    vi.advanceTimersByTime(9 * MINUTE);
    expect(await cachedCatalogue.liveCategories(session)).toBe(old);
    expect(calls).toHaveLength(1);

    vi.advanceTimersByTime(2 * MINUTE);
    const seen: number[] = [];
    subscribeCatalogueVersion(() => seen.push(catalogueVersion()));
    const before = catalogueVersion();
    expect(await cachedCatalogue.liveCategories(session)).toBe(old);
    expect(await cachedCatalogue.liveCategories(session)).toBe(old);
    await flush();
    expect(calls).toHaveLength(2);
    expect(catalogueVersion()).toBe(before);

    calls[1].answer([{ category_id: '2' }]);
    await flush();
    expect(seen).toEqual([before + 1]);
    expect(await cachedCatalogue.liveCategories(session)).toEqual([{ category_id: '2' }]);
    expect(calls).toHaveLength(2);
  });

  it('drops a failed background refresh and keeps serving the stale list', async () => {
    const { cachedCatalogue, catalogueVersion } = await load();
    const first = cachedCatalogue.vodStreams(session, '5');
    await flush();
    calls[0].answer([{ stream_id: 9 }]);
    const old = await first;
    vi.advanceTimersByTime(11 * MINUTE);
    expect(await cachedCatalogue.vodStreams(session, '5')).toBe(old);
    await flush();
    calls[1].answer('x', 500);
    await vi.advanceTimersByTimeAsync(500);
    await flush();
    calls[2].answer('x', 500);
    await flush();
    expect(catalogueVersion()).toBe(0);
    expect(await cachedCatalogue.vodStreams(session, '5')).toBe(old);
    await flush();
    expect(calls).toHaveLength(4);
  });

  it('rejects with the panel error when there is nothing stale and tries afresh next time', async () => {
    const { cachedCatalogue, PanelError } = await load();
    const p = cachedCatalogue.series(session);
    const outcome = p.catch((e: unknown) => e);
    await flush();
    calls[0].answer({ user_info: { auth: 0 } });
    await vi.advanceTimersByTimeAsync(500);
    await flush();
    calls[1].answer({ user_info: { auth: 0 } });
    expect(await outcome).toBeInstanceOf(PanelError);
    cachedCatalogue.series(session).catch(() => undefined);
    await flush();
    expect(calls).toHaveLength(3);
    expect(action(calls[2].url)).toBe('get_series');
  });

  it('keeps lists per category under their own names', async () => {
    const { cachedCatalogue } = await load();
    void cachedCatalogue.vodStreams(session);
    void cachedCatalogue.vodStreams(session, 'a/b');
    void cachedCatalogue.series(session, 7);
    await flush();
    expect(calls.map((c) => action(c.url))).toEqual(['get_vod_streams', 'get_vod_streams&category_id=a%2Fb', 'get_series&category_id=7']);
  });

  it('clearing empties the cache, bumps the version and ignores answers to requests sent before', async () => {
    const { cachedCatalogue, clearCatalogueCache, catalogueVersion, store } = await load();
    const before = cachedCatalogue.liveStreams(session);
    await flush();
    clearCatalogueCache();
    expect(catalogueVersion()).toBe(1);
    calls[0].answer([{ stream_id: 1 }]);
    expect(await before).toEqual([{ stream_id: 1 }]);
    await flush();
    void cachedCatalogue.liveStreams(session);
    await flush();
    expect(calls).toHaveLength(2);
    expect(await store.kvKeysWithPrefix('ovz_snap:')).toEqual([]);
  });

  it('prefetches the live lists once per account', async () => {
    const { prefetchLine } = await load();
    prefetchLine(session);
    prefetchLine({ ...session });
    await flush();
    expect(calls.map((c) => action(c.url))).toEqual(['get_live_categories', 'get_live_streams']);
    prefetchLine({ ...session, username: 'bob' });
    await flush();
    expect(calls).toHaveLength(4);
    for (const c of calls) c.fail(new Error('offline'));
    await vi.runAllTimersAsync();
  });
});

describe('snapshots', () => {
  it('serves an 11-minute-old snapshot at once, refreshes it and persists the fresh list', async () => {
    const { store: seed } = await load();
    await seed.kvPut('ovz_snap:http://panel.example.com/|ana|liveStreams', {
      at: Date.now() - 11 * MINUTE,
      value: [{ stream_id: 'old' }],
    });
    const { cachedCatalogue, catalogueVersion, store } = await load();
    expect(await cachedCatalogue.liveStreams(session)).toEqual([{ stream_id: 'old' }]);
    await flush();
    expect(calls).toHaveLength(1);
    calls[0].answer([{ stream_id: 'new' }]);
    await flush();
    expect(catalogueVersion()).toBe(1);
    expect(await store.kvGet('ovz_snap:http://panel.example.com/|ana|liveStreams')).toEqual({
      at: Date.now(),
      value: [{ stream_id: 'new' }],
    });
  });

  it('persists only the four main lists', async () => {
    const { cachedCatalogue, store } = await load();
    void cachedCatalogue.vodCategories(session);
    void cachedCatalogue.vodStreams(session);
    await flush();
    calls[0].answer([{ category_id: '1' }]);
    calls[1].answer([{ stream_id: 1 }]);
    await flush();
    expect(await store.kvKeysWithPrefix('ovz_snap:')).toEqual(['ovz_snap:http://panel.example.com/|ana|vodCats']);
  });
});

describe('programme table limiter', () => {
  it('keeps four requests on the wire and drops the queued ones when the guide closes', async () => {
    const { cachedCatalogue, cancelQueuedEpg, isEpgCancelled } = await load();
    const results = Array.from({ length: 200 }, (_, i) =>
      cachedCatalogue.epg(session, i).then(
        (v) => ({ ok: v }),
        (e: unknown) => ({ cancelled: isEpgCancelled(e) }),
      ),
    );
    await flush();
    expect(calls.map((c) => action(c.url))).toEqual([0, 1, 2, 3].map((i) => `get_simple_data_table&stream_id=${i}`));

    calls[0].answer({ epg_listings: [] });
    await flush();
    expect(calls).toHaveLength(5);

    cancelQueuedEpg();
    await flush();
    const settled = await Promise.race([Promise.all(results.slice(5)), new Promise((r) => setImmediate(() => r('pending')))]);
    expect(settled).toEqual(Array.from({ length: 195 }, () => ({ cancelled: true })));

    for (const c of calls.slice(1)) c.answer({ epg_listings: [] });
    await flush();
    expect(calls).toHaveLength(5);
    expect((await Promise.all(results.slice(0, 5))).every((r) => 'ok' in r)).toBe(true);

    // Reopening the guide asks again for a channel whose request had been dropped.
    void cachedCatalogue.epg(session, 150);
    await flush();
    expect(action(calls[5].url)).toBe('get_simple_data_table&stream_id=150');
  });
});
