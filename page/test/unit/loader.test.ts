import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { forgetKeptLists, runJob } from '../../src/core/loader/jobs';
import { PIECE_ITEMS, type LoaderReply, type LoaderRequest } from '../../src/core/loader/messages';
import type { XtreamSession } from '../../src/core/xtream';

// The loader worker's jobs run in a stand-in Worker on this thread, its messages copied the way
// postMessage copies them; the page's side is the real one. Each case loads the page's modules
// afresh, so that the worker is started anew.

type Mode = 'ok' | 'fails-to-start' | 'crashes';

class FakeWorker {
  static mode: Mode = 'ok';
  static posted: LoaderRequest[] = [];
  private listeners = new Map<string, ((e: unknown) => void)[]>();

  constructor() {
    if (FakeWorker.mode === 'fails-to-start') {
      setTimeout(() => this.emit('error', new Event('error')), 0);
      return;
    }
    queueMicrotask(() => this.reply({ id: 0, type: 'ready' }));
  }

  addEventListener(type: string, fn: (e: unknown) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), fn]);
  }

  postMessage(request: LoaderRequest): void {
    const job = structuredClone(request);
    FakeWorker.posted.push(job);
    if (FakeWorker.mode === 'fails-to-start') return;
    if (FakeWorker.mode === 'crashes') {
      queueMicrotask(() => this.reply({ id: job.id, type: 'crash', message: 'boom' }));
      return;
    }
    void runJob(job, (reply) => this.reply(reply));
  }

  terminate(): void {}

  private reply(reply: LoaderReply): void {
    const data = structuredClone(reply);
    queueMicrotask(() => this.emit('message', { data }));
  }

  private emit(type: string, e: unknown): void {
    for (const fn of this.listeners.get(type) ?? []) fn(e);
  }
}

const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'ana', password: 's3cret' };

function streams(n: number) {
  return Array.from({ length: n }, (_, i) => ({
    num: i + 1,
    name: `|RO| Canal ${i} ᴴᴰ`,
    stream_id: 1000 + i,
    stream_icon: i % 2 ? `images/${i}.png` : `http://logo.example.com/${i}.png`,
    category_id: String(i % 7),
    tv_archive: i % 3 === 0 ? 1 : 0,
  }));
}

const LIST = streams(PIECE_ITEMS * 2 + 17);
const M3U = Array.from(
  { length: PIECE_ITEMS + 5 },
  (_, i) => `#EXTINF:-1 tvg-logo="http://l.example/${i}.png" group-title="G${i % 4}, x",Ch ${i}\nhttp://tv.example/${i}.ts`,
).join('\n');

let answers: (() => Response | Error)[];
let fetchMock: ReturnType<typeof vi.fn>;

async function load() {
  vi.resetModules();
  const [xtream, m3u] = await Promise.all([import('../../src/core/xtream'), import('../../src/core/m3u')]);
  return { ...xtream, ...m3u };
}

/** Runs a call to its end, letting every timer (pauses between attempts, frame waits) pass. */
async function settle<T>(p: Promise<T>): Promise<{ value?: T; error?: { cause?: string; status?: number; message: string } }> {
  const outcome = p.then(
    (value) => ({ value }),
    (error: { cause?: string; status?: number; message: string }) => ({ error }),
  );
  await vi.runAllTimersAsync();
  return outcome;
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeWorker.mode = 'ok';
  FakeWorker.posted = [];
  forgetKeptLists();
  answers = [];
  fetchMock = vi.fn(async () => {
    const next = answers.shift();
    if (!next) throw new Error('no answer scripted');
    const a = next();
    if (a instanceof Error) throw a;
    return a;
  });
  vi.stubGlobal('fetch', fetchMock);
  vi.stubGlobal('Worker', FakeWorker);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (globalThis as { appNative?: unknown }).appNative;
});

const body =
  (v: unknown, status = 200) =>
  () =>
    new Response(typeof v === 'string' ? v : JSON.stringify(v), { status });

describe('list answers read in the loader worker', () => {
  it('come back whole and in order, and the worker is the one that fetched them', async () => {
    const m = await load();
    answers.push(body(LIST));
    const got = await settle(m.panelApi.liveStreams(session));
    expect(got.value).toEqual(LIST);
    expect(FakeWorker.posted).toEqual([
      expect.objectContaining({ op: 'panel', keep: true, url: expect.stringContaining('action=get_live_streams') }),
    ]);
  });

  it('go through the fetch scheme inside the host, with the time limit', async () => {
    (globalThis as { appNative?: unknown }).appNative = { available: true, log: () => undefined };
    const m = await load();
    answers.push(body([]));
    await settle(m.panelApi.vodCategories(session));
    const target = m.playerApiUrl(session, 'get_vod_categories');
    expect(FakeWorker.posted[0].op === 'panel' && FakeWorker.posted[0].url).toBe(
      'ovzfetch://localhost/?u=' + encodeURIComponent(target) + '&t=12000',
    );
  });

  it.each([
    ['an error status', [body('down', 503), body('down', 503)], { cause: 'http', status: 503 }],
    ['a body that is not JSON', [body('<html>')], { cause: 'invalid-data' }],
    ['a line that is not authorised', [body({ user_info: { auth: 0 } }), body({ user_info: { auth: 0 } })], { cause: 'http', status: 401 }],
    ['no answer at all', [() => new TypeError('Load failed'), () => new TypeError('Load failed')], { cause: 'network' }],
  ])('fail as on the page for %s', async (_, scripted, expected) => {
    const m = await load();
    answers.push(...scripted);
    const got = await settle(m.panelApi.liveStreams(session));
    expect(got.error).toMatchObject(expected);
    expect(answers).toHaveLength(0);
  });

  it('never ask for a refused address: the guard answers before the worker', async () => {
    const m = await load();
    const got = await settle(m.panelApi.liveStreams({ ...session, baseUrl: 'http://127.0.0.1/' }));
    expect(got.error?.message).toContain('URL respins de garda anti-SSRF');
    expect(FakeWorker.posted).toEqual([]);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each<[Mode]>([['fails-to-start'], ['crashes']])('are read on the page when the worker %s', async (mode) => {
    FakeWorker.mode = mode;
    const m = await load();
    answers.push(body(LIST));
    if (mode === 'crashes') answers.push(body(LIST));
    const got = await settle(m.panelApi.liveStreams(session));
    expect(got.value).toEqual(LIST);
  });
});

describe('channels built in the loader worker', () => {
  it('are those the page builds, also once the worker has let the list go', async () => {
    const m = await load();
    answers.push(body(LIST));
    const list = (await settle(m.panelApi.liveStreams(session))).value;
    const expected = m.xtreamChannels(session, list);
    expect((await settle(m.xtreamChannelsSoon(session, list))).value).toEqual(expected);
    expect(FakeWorker.posted.map((j) => j.op)).toEqual(['panel', 'channels']);
    // The worker let its copy go once it had built the channels: the page builds them now, and
    // stops asking the worker for that list.
    expect((await settle(m.xtreamChannelsSoon(session, list))).value).toEqual(expected);
    expect((await settle(m.xtreamChannelsSoon(session, list))).value).toEqual(expected);
    // A list the worker never saw (a restored snapshot) is built on the page too.
    expect((await settle(m.xtreamChannelsSoon(session, structuredClone(list)))).value).toEqual(expected);
    expect(FakeWorker.posted.map((j) => j.op)).toEqual(['panel', 'channels', 'channels']);
  });
});

describe('plain lists read in the loader worker', () => {
  it('give the entries and channels the page parses itself', async () => {
    const m = await load();
    answers.push(body(M3U), body(M3U));
    const entries = m.parseM3u(M3U);
    expect((await settle(m.loadM3uList('http://lists.example/a.m3u'))).value).toEqual(entries);
    expect((await settle(m.loadM3uChannels('http://lists.example/a.m3u'))).value).toEqual(m.m3uChannels(entries));
    expect(FakeWorker.posted.map((j) => j.op === 'm3u' && j.want)).toEqual(['entries', 'channels']);
  });

  it('fail with the network error and refuse guarded addresses before asking', async () => {
    const m = await load();
    answers.push(() => new TypeError('Load failed'));
    expect((await settle(m.loadM3uChannels('http://lists.example/a.m3u'))).error?.message).toBe('Load failed');
    expect((await settle(m.loadM3uList('http://192.168.1.2/a.m3u'))).error?.message).toContain('URL respins de garda anti-SSRF');
    expect(FakeWorker.posted).toHaveLength(1);
  });
});
