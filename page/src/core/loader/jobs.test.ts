import { afterEach, describe, expect, it, vi } from 'vitest';
import { runJob } from './jobs';
import type { LoaderReply } from './messages';

// Lists that stop half-way: a transfer the network cuts (the body fails while it is read), one the
// host reports as failed (status 599 with its reason), and one that simply ends early.

const LIST =
  '#EXTM3U\n#EXTINF:-1 group-title="News",Ştiri 1\nhttp://tv.example/1.ts\n#EXTINF:-1 group-title="News",Ştiri 2\nhttp://tv.example/2.ts\n';
const PANEL = JSON.stringify([
  { stream_id: 1, name: 'One' },
  { stream_id: 2, name: 'Two' },
]);

/** A body that delivers `head` and then fails, as a connection reset half-way does. */
function cutBody(head: string): Response {
  const stream = new ReadableStream<Uint8Array>({
    start(c) {
      c.enqueue(new TextEncoder().encode(head));
      c.error(new TypeError('network error'));
    },
  });
  return new Response(stream, { status: 200 });
}

async function run(op: 'panel' | 'm3u', answer: () => Response): Promise<LoaderReply[]> {
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => answer()),
  );
  const replies: LoaderReply[] = [];
  const job =
    op === 'panel'
      ? { id: 7, op, url: 'http://panel.example/player_api.php', timeoutMs: 1000, keep: false }
      : { id: 7, op, url: 'http://lists.example/tv.m3u', timeoutMs: 1000, want: 'entries' as const };
  await runJob(job, (r) => replies.push(r));
  return replies;
}

afterEach(() => vi.unstubAllGlobals());

describe('a list that stops half-way', () => {
  it.each<[string, 'panel' | 'm3u', () => Response, LoaderReply]>([
    ['a panel list cut by the network', 'panel', () => cutBody(PANEL.slice(0, 30)), { id: 7, type: 'fail', message: 'network error' }],
    ['a plain list cut by the network', 'm3u', () => cutBody(LIST.slice(0, 60)), { id: 7, type: 'fail', message: 'network error' }],
    [
      'a plain list the host reports as cut short',
      'm3u',
      () => new Response('transfer closed with 812 bytes remaining to read', { status: 599 }),
      { id: 7, type: 'fail', message: 'HTTP 599: transfer closed with 812 bytes remaining to read' },
    ],
    [
      'a plain list refused with an empty body',
      'm3u',
      () => new Response('', { status: 404 }),
      { id: 7, type: 'fail', message: 'HTTP 404' },
    ],
  ])('fails %s, and hands over no rows', async (_case, op, answer, expected) => {
    expect(await run(op, answer)).toEqual([expected]);
  });

  it('refuses a panel list whose JSON ends early as invalid data, with no rows', async () => {
    const replies = await run('panel', () => new Response(PANEL.slice(0, PANEL.length - 12)));
    expect(replies).toHaveLength(1);
    expect(replies[0]).toMatchObject({ id: 7, type: 'invalid' });
  });

  it('still reads a plain list served with an error status', async () => {
    const replies = await run('m3u', () => new Response(LIST, { status: 599 }));
    expect(replies.map((r) => r.type)).toEqual(['piece', 'done']);
    expect(replies[0]).toMatchObject({ items: [{ name: 'Ştiri 1' }, { name: 'Ştiri 2' }] });
  });

  it('keeps the whole entries of a plain list that ends between a name and its address', async () => {
    const cut = LIST.slice(0, LIST.indexOf('http://tv.example/2.ts'));
    const replies = await run('m3u', () => new Response(cut));
    expect(replies[0]).toMatchObject({ type: 'piece', items: [{ name: 'Ştiri 1', url: 'http://tv.example/1.ts' }] });
    expect((replies[0] as { items: unknown[] }).items).toHaveLength(1);
  });
});
