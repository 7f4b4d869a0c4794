// @vitest-environment node
import { gzipSync } from 'node:zlib';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { forgetKeptLists, runJob } from '../../src/core/loader/jobs';
import type { GuideRows, LoaderReply, LoaderRequest } from '../../src/core/loader/messages';

const GUIDE = `<?xml version="1.0"?><tv>
<channel id="one.tv"><display-name>One</display-name></channel>
<channel id="two.tv"><display-name>Two HD</display-name></channel>
<channel id="unused.tv"><display-name>Nobody</display-name></channel>
<programme start="20260329010000 +0000" stop="20260329020000 +0000" channel="one.tv"><title>A</title></programme>
<programme start="20260329020000 +0000" stop="20260329030000 +0000" channel="one.tv"><title>B</title></programme>
<programme start="20260329010000 +0000" channel="two.tv"><title>C</title></programme>
<programme start="20260329010000 +0000" channel="unused.tv"><title>X</title></programme>
<programme start="bad" channel="one.tv"><title>broken</title></programme>
</tv>`;

async function job(request: LoaderRequest): Promise<LoaderReply[]> {
  const replies: LoaderReply[] = [];
  await runJob(request, (r) => replies.push(structuredClone(r)));
  return replies;
}

afterEach(() => {
  vi.unstubAllGlobals();
  forgetKeptLists();
});

describe('the guide job of the loader worker', () => {
  const channels = [
    { id: 'm0', name: 'First', tvgId: 'ONE.tv' },
    { id: 'm1', name: 'Two' },
    { id: 'm2', name: 'No guide' },
  ];

  it('reads a gzip guide as it downloads, matches it and answers windows of programmes', async () => {
    const body = new Uint8Array(gzipSync(GUIDE));
    vi.stubGlobal('fetch', async () => new Response(new Blob([body]).stream(), { status: 200 }));
    const replies = await job({ id: 1, op: 'xmltv', url: 'ovzfetch://localhost/?u=g', timeoutMs: 1000, channels });
    expect(replies).toHaveLength(1);
    const done = replies[0];
    if (done.type !== 'guide') throw new Error('expected the guide answer, got ' + done.type);
    expect(done.matched).toBe(2);
    expect(done.error).toBeUndefined();
    expect(done.report).toMatchObject({ format: 'gzip', channels: 3, programmes: 4, problems: 1 });

    const t = Date.UTC(2026, 2, 29, 1, 30);
    const rows = await job({ id: 2, op: 'guide', guide: done.guide, channels: ['m0', 'm1', 'm2'], from: t, to: t + 3600000 });
    const items = rows.flatMap((r) => (r.type === 'piece' ? (r.items as GuideRows[]) : []));
    expect(items).toEqual([
      {
        channel: 'm0',
        entries: [
          { start: t / 1000 - 1800, stop: t / 1000 + 1800, title: 'A' },
          { start: t / 1000 + 1800, stop: t / 1000 + 5400, title: 'B' },
        ],
      },
      { channel: 'm1', entries: [{ start: t / 1000 - 1800, stop: t / 1000 + 1800, title: 'C' }] },
      { channel: 'm2', entries: [] },
    ]);
    expect(rows.at(-1)?.type).toBe('done');
  });

  it('keeps what was read when the download breaks off, and says why', async () => {
    const bytes = new TextEncoder().encode(GUIDE);
    const cut = GUIDE.indexOf('<programme start="20260329010000 +0000" channel="two.tv"');
    let pulls = 0;
    const stream = new ReadableStream<Uint8Array>({
      pull(c) {
        if (pulls++ === 0) c.enqueue(bytes.slice(0, cut));
        else c.error(new Error('connection reset'));
      },
    });
    vi.stubGlobal('fetch', async () => new Response(stream, { status: 200 }));
    const [done] = await job({ id: 3, op: 'xmltv', url: 'x', timeoutMs: 1000, channels });
    if (done.type !== 'guide') throw new Error('expected the guide answer, got ' + done.type);
    expect(done.error).toContain('connection reset');
    expect(done.report.programmes).toBe(2);
    expect(done.matched).toBe(1);
  });

  it('answers an error status and a guide it no longer keeps', async () => {
    vi.stubGlobal('fetch', async () => new Response('no', { status: 404 }));
    expect(await job({ id: 4, op: 'xmltv', url: 'x', timeoutMs: 1000, channels })).toEqual([{ id: 4, type: 'status', status: 404 }]);
    expect(await job({ id: 5, op: 'guide', guide: 999, channels: ['m0'], from: 0, to: 1 })).toEqual([{ id: 5, type: 'gone' }]);
  });

  it('tells its progress on a big guide and shifts each channel by its own tvg-shift, else the list’s', async () => {
    const filler = Array.from(
      { length: 12000 },
      (_, i) =>
        `<programme start="2026032${i % 2}000000 +0000" channel="unused.tv"><title>filler ${i} ${'x'.repeat(60)}</title></programme>`,
    ).join('\n');
    const big = GUIDE.replace('</tv>', filler + '\n</tv>');
    vi.stubGlobal('fetch', async () => new Response(big, { status: 200 }));
    const shifted = [
      { id: 'm0', name: 'First', tvgId: 'one.tv', tvgShift: 1 },
      { id: 'm1', name: 'Two' },
    ];
    const replies = await job({ id: 6, op: 'xmltv', url: 'x', timeoutMs: 1000, channels: shifted, listShift: -2 });
    const progress = replies.filter((r) => r.type === 'progress');
    expect(progress.length).toBeGreaterThan(0);
    expect(replies.at(-1)?.type).toBe('guide');
    const done = replies.at(-1)!;
    if (done.type !== 'guide') throw new Error('expected the guide answer');

    const t = Date.UTC(2026, 2, 29, 0, 0);
    const rows = await job({ id: 7, op: 'guide', guide: done.guide, channels: ['m0', 'm1'], from: t - 86400000, to: t + 86400000 });
    const items = rows.flatMap((r) => (r.type === 'piece' ? (r.items as GuideRows[]) : []));
    const s = (h: number) => t / 1000 + h * 3600;
    expect(items.map((r) => r.entries.map((e) => [e.title, e.start, e.stop]))).toEqual([
      [
        ['A', s(2), s(3)],
        ['B', s(3), s(4)],
      ],
      [['C', s(-1), s(0)]],
    ]);
  });
});
