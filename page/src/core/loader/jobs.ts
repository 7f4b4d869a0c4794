// The loader worker's jobs: downloads big catalogue answers, decodes and parses them, builds
// channel records, and hands the results back in pieces through `send`. Only pure modules here: no
// settings, no storage, no bridge.

import { m3uChannels, shapeXtreamChannels, type XtreamShape } from '../m3u/channels';
import { failedListDownload, parseM3u, parseM3uHeader } from '../m3u/parse';
import { repairPanelJson } from '../xtream/json';
import { m3uGuideSources, matchChannels, ProgrammeStore, shiftMs, type GuideChannel } from '../xmltv/guide';
import { emptyReport, readXmltv, type XmltvReport } from '../xmltv/read';
import { PIECE_ITEMS, type GuideListChannel, type GuideRows, type LoaderReply, type LoaderRequest } from './messages';

type Send = (reply: LoaderReply) => void;

/**
 * List answers kept for building channels, until their channels are built; the newest two only
 * (the chosen line's live list is the one used).
 */
const KEPT_LISTS = 2;
const kept = new Map<number, unknown[]>();
let nextList = 1;

function keep(items: unknown[]): number {
  const list = nextList++;
  kept.set(list, items);
  while (kept.size > KEPT_LISTS) kept.delete(kept.keys().next().value as number);
  return list;
}

function sendPieces(send: Send, id: number, items: readonly unknown[]): void {
  for (let i = 0; i < items.length; i += PIECE_ITEMS) send({ id, type: 'piece', items: items.slice(i, i + PIECE_ITEMS) });
}

/** The page's own limit: the time limit covers the request up to the response headers. */
async function download(url: string, timeoutMs: number): Promise<Response> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    return await fetch(url, { signal: controller.signal });
  } finally {
    clearTimeout(timer);
  }
}

function message(err: unknown): string {
  if (err instanceof Error) return err.message || err.name;
  try {
    return String(err);
  } catch {
    return '';
  }
}

/** The answer to `url` when it is a success; otherwise the failure or the status is sent and nothing is answered. */
async function answered(send: Send, id: number, url: string, timeoutMs: number): Promise<Response | null> {
  let res: Response;
  try {
    res = await download(url, timeoutMs);
  } catch (err) {
    send({ id, type: 'fail', message: message(err) });
    return null;
  }
  if (!res.ok) {
    send({ id, type: 'status', status: res.status });
    return null;
  }
  return res;
}

async function panel(send: Send, id: number, url: string, timeoutMs: number, wantKept: boolean): Promise<void> {
  const res = await answered(send, id, url, timeoutMs);
  if (!res) return;
  let text: string;
  try {
    text = await res.text();
  } catch (err) {
    return send({ id, type: 'fail', message: message(err) });
  }
  let body: unknown;
  try {
    body = JSON.parse(repairPanelJson(text));
  } catch (err) {
    return send({ id, type: 'invalid', message: message(err) });
  }
  if (!Array.isArray(body)) return send({ id, type: 'done', value: body });
  sendPieces(send, id, body);
  send({ id, type: 'done', list: wantKept ? keep(body) : undefined });
}

async function m3u(send: Send, id: number, url: string, timeoutMs: number, want: 'entries' | 'channels'): Promise<void> {
  let text: string;
  let res: Response;
  try {
    res = await download(url, timeoutMs);
    text = await res.text();
  } catch (err) {
    return send({ id, type: 'fail', message: message(err) });
  }
  const entries = parseM3u(text);
  // Like the page's own loader: an error status still yields its body, unless it holds no entry.
  const failed = failedListDownload(res.status, res.ok, text, entries.length);
  if (failed !== undefined) return send({ id, type: 'fail', message: failed });
  if (want === 'entries') {
    sendPieces(send, id, entries);
    return send({ id, type: 'done' });
  }
  const { channels, groups } = m3uChannels(entries);
  const header = parseM3uHeader(text);
  sendPieces(send, id, channels);
  send({ id, type: 'done', groups, guideUrls: m3uGuideSources(header, entries), listShift: header.tvgShift });
}

function channels(send: Send, id: number, list: number, shape: XtreamShape): void {
  const items = kept.get(list);
  if (!items) return send({ id, type: 'gone' });
  // The page keeps the channels it gets for as long as it keeps the list: the copy here is not
  // needed again (a later call for the same list is built on the page).
  kept.delete(list);
  // Built and sent piece by piece: the first rows reach the page while the rest is still built.
  for (let i = 0; i < items.length; i += PIECE_ITEMS) {
    send({ id, type: 'piece', items: shapeXtreamChannels(shape, items, i, i + PIECE_ITEMS) });
  }
  send({ id, type: 'done' });
}

/** A guide read: the programmes of the matched channels, the list channel → guide channel map and each list channel's shift (ms). */
export interface ReadGuide {
  store: ProgrammeStore;
  matched: Map<string, string>;
  shifts: Map<string, number>;
  report: XmltvReport;
  /** List channels with programme data. */
  withProgrammes: number;
  /** Why the reading stopped early (what was read before is kept). */
  error?: string;
}

/** Progress is told after every this many bytes received. */
const PROGRESS_BYTES = 1 << 20;

/**
 * Reads a guide's response body, matches it to the list's channels and keeps the programmes of the
 * matched channels only. Used by the worker, and by the page itself where there is no worker.
 */
export async function readGuide(
  res: Response,
  channels: readonly GuideListChannel[],
  listShift: number | undefined,
  progress?: (bytes: number, programmes: number) => void,
): Promise<ReadGuide> {
  const report = emptyReport();
  const guideChannels: GuideChannel[] = [];
  const store = new ProgrammeStore();
  let error: string | undefined;
  let told = 0;
  try {
    for await (const item of readXmltv(bodyChunks(res), { report })) {
      if (item.kind === 'channel') guideChannels.push({ id: item.id, names: item.names });
      else store.add(item);
      if (progress && report.bytesIn - told >= PROGRESS_BYTES) {
        told = report.bytesIn;
        progress(report.bytesIn, report.programmes);
      }
    }
  } catch (err) {
    error = message(err);
  }
  const matched = matchChannels(guideChannels, channels);
  // Only the programmes of channels the list has are kept.
  store.retain(new Set(matched.values()));
  store.seal();
  const shifts = new Map<string, number>();
  for (const c of channels) {
    const ms = shiftMs(c.tvgShift, listShift);
    if (ms !== 0) shifts.set(c.id, ms);
  }
  let withProgrammes = 0;
  for (const g of matched.values()) if (store.window(g, -Infinity, Infinity).length > 0) withProgrammes++;
  return { store, matched, shifts, report, withProgrammes, error };
}

/** Programmes overlapping [from, to) (ms) of list channels, each with its own shift applied. */
export function rowsOfGuide(guide: ReadGuide, channels: readonly string[], from: number, to: number): GuideRows[] {
  const rows: GuideRows[] = [];
  for (const channel of channels) {
    const g = guide.matched.get(channel);
    rows.push({ channel, entries: g ? guide.store.entries(g, from, to, guide.shifts.get(channel) ?? 0) : [] });
  }
  return rows;
}

/**
 * Guides read, by number. A line may name several guides, and two lines may be open one after the
 * other: the newest few are kept.
 */
const KEPT_GUIDES = 8;
const guides = new Map<number, ReadGuide>();
let nextGuide = 1;

/** Chunks of a response body, whatever the engine offers for reading it. */
async function* bodyChunks(res: Response): AsyncGenerator<Uint8Array> {
  if (!res.body) {
    yield new Uint8Array(await res.arrayBuffer());
    return;
  }
  const reader = res.body.getReader();
  try {
    for (;;) {
      const r = await reader.read();
      if (r.done) return;
      yield r.value;
    }
  } finally {
    reader.releaseLock();
  }
}

async function xmltv(
  send: Send,
  id: number,
  url: string,
  timeoutMs: number,
  channels: GuideListChannel[],
  listShift?: number,
): Promise<void> {
  const res = await answered(send, id, url, timeoutMs);
  if (!res) return;
  const read = await readGuide(res, channels, listShift, (bytes, programmes) => send({ id, type: 'progress', bytes, programmes }));
  const guide = nextGuide++;
  guides.set(guide, read);
  while (guides.size > KEPT_GUIDES) guides.delete(guides.keys().next().value as number);
  send({ id, type: 'guide', guide, report: read.report, matched: read.withProgrammes, error: read.error });
}

function guideRows(send: Send, id: number, guide: number, channels: string[], from: number, to: number): void {
  const kept = guides.get(guide);
  if (!kept) return send({ id, type: 'gone' });
  sendPieces(send, id, rowsOfGuide(kept, channels, from, to));
  send({ id, type: 'done' });
}

/** Runs one job; whatever goes wrong unforeseen is answered with `crash`, never thrown. */
export async function runJob(job: LoaderRequest, send: Send): Promise<void> {
  try {
    switch (job.op) {
      case 'panel':
        return await panel(send, job.id, job.url, job.timeoutMs, job.keep);
      case 'm3u':
        return await m3u(send, job.id, job.url, job.timeoutMs, job.want);
      case 'channels':
        return channels(send, job.id, job.list, job.shape);
      case 'xmltv':
        return await xmltv(send, job.id, job.url, job.timeoutMs, job.channels, job.listShift);
      case 'guide':
        return guideRows(send, job.id, job.guide, job.channels, job.from, job.to);
    }
  } catch (err) {
    send({ id: job.id, type: 'crash', message: message(err) });
  }
}

/** Forgets every kept list (for tests: a worker that was started anew). */
export function forgetKeptLists(): void {
  kept.clear();
  guides.clear();
}
