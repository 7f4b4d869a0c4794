// The loader worker's jobs: downloads big catalogue answers, decodes and parses them, builds
// channel records, and hands the results back in pieces through `send`. Only pure modules here: no
// settings, no storage, no bridge.

import { m3uChannels, shapeXtreamChannels, type XtreamShape } from '../m3u/channels';
import { parseM3u } from '../m3u/parse';
import { repairPanelJson } from '../xtream/json';
import { PIECE_ITEMS, type LoaderReply, type LoaderRequest } from './messages';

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

async function panel(send: Send, id: number, url: string, timeoutMs: number, wantKept: boolean): Promise<void> {
  let res: Response;
  try {
    res = await download(url, timeoutMs);
  } catch (err) {
    return send({ id, type: 'fail', message: message(err) });
  }
  if (!res.ok) return send({ id, type: 'status', status: res.status });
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
  try {
    // Like the page's own loader: an error status still yields its body, usually nothing.
    text = await (await download(url, timeoutMs)).text();
  } catch (err) {
    return send({ id, type: 'fail', message: message(err) });
  }
  const entries = parseM3u(text);
  if (want === 'entries') {
    sendPieces(send, id, entries);
    return send({ id, type: 'done' });
  }
  const { channels, groups } = m3uChannels(entries);
  sendPieces(send, id, channels);
  send({ id, type: 'done', groups });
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
    }
  } catch (err) {
    send({ id: job.id, type: 'crash', message: message(err) });
  }
}

/** Forgets every kept list (for tests: a worker that was started anew). */
export function forgetKeptLists(): void {
  kept.clear();
}
