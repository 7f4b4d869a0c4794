// The page's side of the loader worker. Big catalogue answers are downloaded, parsed and shaped in
// the worker and arrive in pieces, one short task each. Where there is no worker (unit tests, an
// engine without workers, a worker that fails to start or trips over something unforeseen) every
// call rejects with `LoaderUnavailable` and the caller does the same work itself, as before.

import type { LiveChannel, M3uChannelList, XtreamShape } from '../m3u/channels';
import type { M3uEntry } from '../m3u/parse';
import type { XmltvReport } from '../xmltv/read';
import type { GuideListChannel, GuideRows, LoaderJob, LoaderReply, LoaderRequest } from './messages';
import { frameSlices } from './pace';

/** The worker cannot do this job; the caller does it on its own. */
export class LoaderUnavailable extends Error {
  constructor(reason: string) {
    super('loader worker unavailable: ' + reason);
  }
}

/** A worker that has not said it is ready by then is taken for broken. */
const START_LIMIT_MS = 5000;

interface Pending {
  items: unknown[];
  progress?: (bytes: number, programmes: number) => void;
  resolve: (reply: LoaderReply, items: unknown[]) => void;
  reject: (err: unknown) => void;
}

let worker: Worker | null = null;
let broken = false;
let ready = false;
let startTimer: ReturnType<typeof setTimeout> | undefined;
let nextId = 1;
const pending = new Map<number, Pending>();

function giveUp(reason: string): void {
  broken = true;
  clearTimeout(startTimer);
  try {
    worker?.terminate();
  } catch {
    // already gone
  }
  worker = null;
  const waiting = [...pending.values()];
  pending.clear();
  for (const p of waiting) p.reject(new LoaderUnavailable(reason));
}

function onReply(reply: LoaderReply): void {
  if (reply.type === 'ready') {
    ready = true;
    clearTimeout(startTimer);
    return;
  }
  const p = pending.get(reply.id);
  if (!p) return;
  if (reply.type === 'progress') {
    p.progress?.(reply.bytes, reply.programmes);
    return;
  }
  if (reply.type === 'piece') {
    const into = p.items;
    const items = reply.items;
    for (let i = 0; i < items.length; i++) into.push(items[i]);
    return;
  }
  pending.delete(reply.id);
  if (reply.type === 'crash') p.reject(new LoaderUnavailable(reply.message));
  else p.resolve(reply, p.items);
}

// Replies wait here and are read a frame's share at a time: reading a message's data is when its
// copy is made, and the worker sends the pieces of a big answer much faster than a frame lasts.
const inbox: MessageEvent<LoaderReply>[] = [];
let inboxHead = 0;
let draining = false;

function receive(e: MessageEvent<LoaderReply>): void {
  inbox.push(e);
  if (draining) return;
  draining = true;
  void drain();
}

async function drain(): Promise<void> {
  const slice = frameSlices();
  try {
    while (inboxHead < inbox.length) {
      if (slice.due()) await slice.pause();
      const e = inbox[inboxHead];
      inbox[inboxHead++] = undefined as unknown as MessageEvent<LoaderReply>;
      try {
        onReply(e.data);
      } catch {
        // A reply that cannot be read leaves its job to the start limit or the caller's own time limit.
      }
    }
  } finally {
    inbox.length = 0;
    inboxHead = 0;
    draining = false;
  }
}

function start(): Worker | null {
  if (worker || broken) return worker;
  if (typeof Worker !== 'function') {
    broken = true;
    return null;
  }
  try {
    worker = new Worker(new URL('./worker.ts', import.meta.url));
  } catch {
    broken = true;
    return null;
  }
  worker.addEventListener('message', receive);
  worker.addEventListener('error', () => giveUp('the worker failed'));
  worker.addEventListener('messageerror', () => giveUp('a message could not be read'));
  startTimer = setTimeout(() => {
    if (!ready) giveUp('the worker did not start');
  }, START_LIMIT_MS);
  return worker;
}

/** Whether jobs go to the worker (false once it has failed, or where there is none). */
export function loaderAvailable(): boolean {
  return start() !== null;
}

function run(job: LoaderJob, progress?: Pending['progress']): Promise<{ reply: LoaderReply; items: unknown[] }> {
  const w = start();
  if (!w) return Promise.reject(new LoaderUnavailable('no worker'));
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { items: [], progress, resolve: (reply, items) => resolve({ reply, items }), reject });
    const request: LoaderRequest = { ...job, id };
    try {
      w.postMessage(request);
    } catch (err) {
      pending.delete(id);
      reject(new LoaderUnavailable(String(err)));
    }
  });
}

// List answers received from the worker, and the name under which the worker still holds them.
const heldLists = new WeakMap<object, number>();

export type PanelOutcome =
  | { type: 'value'; value: unknown }
  | { type: 'status'; status: number }
  | { type: 'invalid'; message: string }
  | { type: 'fail'; message: string };

/**
 * A panel answer downloaded from `address` and parsed in the worker. `keep` asks the worker to hold
 * a list answer, so that `channelsOfHeldList` can build its channels there later.
 */
export async function loadPanelAnswer(address: string, timeoutMs: number, keep: boolean): Promise<PanelOutcome> {
  const { reply, items } = await run({ op: 'panel', url: address, timeoutMs, keep });
  switch (reply.type) {
    case 'done':
      // An answer that is not a list comes whole; a list comes in the pieces gathered here.
      if ('value' in reply) return { type: 'value', value: reply.value };
      if (reply.list !== undefined) heldLists.set(items, reply.list);
      return { type: 'value', value: items };
    case 'status':
      return { type: 'status', status: reply.status };
    case 'invalid':
      return { type: 'invalid', message: reply.message };
    case 'fail':
      return { type: 'fail', message: reply.message };
    default:
      throw new LoaderUnavailable('unexpected answer ' + reply.type);
  }
}

/**
 * The channel records of a list answer this module handed out, built in the worker from its own
 * copy; undefined when the worker no longer holds that list (the caller builds them itself).
 */
export async function channelsOfHeldList(streams: unknown, shape: XtreamShape): Promise<LiveChannel[] | undefined> {
  const list = streams !== null && typeof streams === 'object' ? heldLists.get(streams) : undefined;
  if (list === undefined) return undefined;
  const { reply, items } = await run({ op: 'channels', list, shape });
  if (reply.type === 'gone') {
    heldLists.delete(streams as object);
    return undefined;
  }
  if (reply.type !== 'done') throw new LoaderUnavailable('unexpected answer ' + reply.type);
  return items as LiveChannel[];
}

/** A plain list downloaded from `address` and parsed in the worker; `fail` carries the error text. */
export async function loadM3uEntries(address: string, timeoutMs: number): Promise<M3uEntry[] | { fail: string }> {
  const { reply, items } = await run({ op: 'm3u', url: address, timeoutMs, want: 'entries' });
  if (reply.type === 'fail') return { fail: reply.message };
  if (reply.type !== 'done') throw new LoaderUnavailable('unexpected answer ' + reply.type);
  return items as M3uEntry[];
}

/** A plain list downloaded, parsed and turned into channel records in the worker. */
export async function loadM3uChannelList(address: string, timeoutMs: number): Promise<M3uChannelList | { fail: string }> {
  const { reply, items } = await run({ op: 'm3u', url: address, timeoutMs, want: 'channels' });
  if (reply.type === 'fail') return { fail: reply.message };
  if (reply.type !== 'done') throw new LoaderUnavailable('unexpected answer ' + reply.type);
  const list: M3uChannelList = { channels: items as LiveChannel[], groups: reply.groups ?? [] };
  if (reply.guideUrls && reply.guideUrls.length > 0) list.guideUrls = reply.guideUrls;
  if (reply.listShift !== undefined) list.listShift = reply.listShift;
  return list;
}

export type GuideOutcome =
  | { type: 'guide'; guide: number; report: XmltvReport; matched: number; error?: string }
  | { type: 'status'; status: number }
  | { type: 'fail'; message: string };

export interface GuideLoadOptions {
  /** The list's own `tvg-shift` (hours), for channels without one. */
  listShift?: number;
  /** Told every megabyte or so: bytes received and programmes read so far. */
  progress?: (bytes: number, programmes: number) => void;
}

/**
 * An XMLTV guide downloaded from `address`, read as it streams and matched to `channels` in the
 * worker, which keeps the matched channels' programmes under the number answered.
 */
export async function loadGuide(
  address: string,
  timeoutMs: number,
  channels: GuideListChannel[],
  options: GuideLoadOptions = {},
): Promise<GuideOutcome> {
  const { reply } = await run({ op: 'xmltv', url: address, timeoutMs, channels, listShift: options.listShift }, options.progress);
  if (reply.type === 'guide' || reply.type === 'status') return { ...reply };
  if (reply.type === 'fail') return { type: 'fail', message: reply.message };
  throw new LoaderUnavailable('unexpected answer ' + reply.type);
}

/** Programmes overlapping [from, to) (ms) of list channels, from a guide the worker keeps; undefined when it no longer does. */
export async function guideRows(guide: number, channels: string[], from: number, to: number): Promise<GuideRows[] | undefined> {
  const { reply, items } = await run({ op: 'guide', guide, channels, from, to });
  if (reply.type === 'gone') return undefined;
  if (reply.type !== 'done') throw new LoaderUnavailable('unexpected answer ' + reply.type);
  return items as GuideRows[];
}
