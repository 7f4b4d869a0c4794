// The TV guide of a plain-list line: its XMLTV sources (the list's own and those the user added),
// read in the loader worker (or here where there is none), and the programmes of the list's
// channels for the hours around now, kept for the screens to draw from. Every screen of the line
// shares one state: the live browser's rows and pane, the guide grid, the player's band and the
// settings rows of the sources.

import { useSyncExternalStore } from 'react';
import type { EpgEntry } from '../epg';
import { guideRows, loadGuide, LoaderUnavailable, type GuideListChannel, type GuideRows } from '../loader';
import { readGuide, rowsOfGuide, type ReadGuide } from '../loader/jobs';
import type { LiveChannel } from '../m3u';
import { bridgedUrl, checkRemoteUrl, logBridgeFailure } from '../net';
import type { XmltvReport } from '../xmltv/read';

/** The time allowed until a guide's answer starts (its headers). */
export const GUIDE_ANSWER_MS = 30_000;
/** The time the host allows for a whole guide to download: big guides are hundreds of megabytes. */
export const GUIDE_TRANSFER_MS = 15 * 60_000;
/** A guide older than this is read again the next time a screen asks for it. */
export const GUIDE_FRESH_MS = 6 * 60 * 60_000;
/** Programmes are kept from this long before now ... */
const WINDOW_BEFORE_MS = 6 * 60 * 60_000;
/** ... to this long after it, and fetched anew once now has moved this far. */
const WINDOW_AFTER_MS = 24 * 60 * 60_000;
const WINDOW_MOVE_MS = 6 * 60 * 60_000;

export interface GuideSourceInput {
  url: string;
  /** Added by the user in settings (else named by the list). */
  added: boolean;
}

export interface GuideSourceStatus extends GuideSourceInput {
  state: 'loading' | 'ready' | 'error';
  /** Bytes received so far. */
  bytes: number;
  /** Programmes read. */
  programmes: number;
  /** Channels of the guide. */
  guideChannels: number;
  /** Channels of the line with programme data from this source. */
  matched: number;
  /** When the source was last read (ms since the epoch). */
  updatedAt?: number;
  /** Why the source failed, or stopped early (what it gave before is used). */
  error?: string;
}

export interface LineGuideView {
  key: string;
  sources: readonly GuideSourceStatus[];
  /** A source is still being read. */
  loading: boolean;
  /** Channels of the line with programme data from any source. */
  matched: number;
}

type Handle = { worker: number } | { local: ReadGuide };

interface LineGuide {
  key: string;
  signature: string;
  channels: GuideListChannel[];
  listShift?: number;
  handles: (Handle | null)[];
  view: LineGuideView;
  loadedAt: number;
  /** Programmes per list channel for [from, to); absent = not asked yet. */
  entries: Map<string, EpgEntry[]>;
  from: number;
  to: number;
  /** Bumped whenever the sources are read again; answers for an older run are dropped. */
  run: number;
}

const lines = new Map<string, LineGuide>();
const listeners = new Set<() => void>();
let version = 0;

function notify(): void {
  version += 1;
  for (const l of [...listeners]) {
    try {
      l();
    } catch {
      // one faulty listener must not keep the others from hearing about the change
    }
  }
}

export function subscribeLineGuides(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** A number that changes whenever any line's guide or kept programmes change. */
export function lineGuidesVersion(): number {
  return version;
}

function setView(g: LineGuide, sources: readonly GuideSourceStatus[]): void {
  const matched = new Set<string>();
  for (const h of g.handles) {
    if (!h || !('local' in h)) continue;
    for (const [channel, id] of h.local.matched) if (h.local.store.window(id, -Infinity, Infinity).length > 0) matched.add(channel);
  }
  // A worker guide says only how many it matched: the best source stands for the line.
  const best = Math.max(0, ...sources.map((s) => s.matched));
  g.view = {
    key: g.key,
    sources,
    loading: sources.some((s) => s.state === 'loading'),
    matched: Math.max(best, matched.size),
  };
  notify();
}

function updateSource(g: LineGuide, i: number, change: Partial<GuideSourceStatus>): void {
  const sources = g.view.sources.slice();
  sources[i] = { ...sources[i], ...change };
  setView(g, sources);
}

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message || err.name;
  return String(err);
}

function guideChannelOf(c: LiveChannel): GuideListChannel {
  const out: GuideListChannel = { id: c.id, name: c.name };
  if (c.tvgId !== undefined) out.tvgId = c.tvgId;
  if (c.tvgName !== undefined) out.tvgName = c.tvgName;
  if (c.tvgShift !== undefined) out.tvgShift = c.tvgShift;
  return out;
}

/** Reads one source on the page itself: the same reading as the worker's, for engines without one. */
async function readHere(g: LineGuide, i: number, url: string): Promise<Handle> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), GUIDE_ANSWER_MS);
  let res: Response;
  try {
    res = await fetch(bridgedUrl(url, GUIDE_TRANSFER_MS), { signal: controller.signal });
  } finally {
    clearTimeout(timer);
  }
  if (!res.ok) throw new Error('HTTP ' + res.status);
  const read = await readGuide(res, g.channels, g.listShift, (bytes, programmes) => updateSource(g, i, { bytes, programmes }));
  finishSource(g, i, read.report, read.withProgrammes, read.error);
  return { local: read };
}

/** What the reading of a source says went wrong, when nothing stopped it but the guide is not whole. */
function readingProblem(report: XmltvReport): string | undefined {
  if (report.truncated) return 'the guide ends in the middle of an element';
  if (report.channels === 0 && report.programmes === 0) return 'the guide has no channels and no programmes';
  return undefined;
}

function finishSource(g: LineGuide, i: number, report: XmltvReport, matched: number, error?: string): void {
  const problem = error ?? readingProblem(report);
  updateSource(g, i, {
    state: problem !== undefined && report.programmes === 0 ? 'error' : 'ready',
    bytes: report.bytesIn,
    programmes: report.programmes,
    guideChannels: report.channels,
    matched,
    updatedAt: Date.now(),
    error: problem,
  });
}

async function readSource(g: LineGuide, i: number, run: number): Promise<void> {
  const url = g.view.sources[i].url;
  const stale = () => lines.get(g.key) !== g || g.run !== run;
  try {
    checkRemoteUrl(url);
    let handle: Handle;
    try {
      const got = await loadGuide(bridgedUrl(url, GUIDE_TRANSFER_MS), GUIDE_ANSWER_MS, g.channels, {
        listShift: g.listShift,
        progress: (bytes, programmes) => {
          if (!stale()) updateSource(g, i, { bytes, programmes });
        },
      });
      if (stale()) return;
      if (got.type === 'fail') {
        logBridgeFailure('GET', got.message);
        throw new Error(got.message);
      }
      if (got.type === 'status') throw new Error('HTTP ' + got.status);
      finishSource(g, i, got.report, got.matched, got.error);
      handle = { worker: got.guide };
    } catch (err) {
      if (!(err instanceof LoaderUnavailable)) throw err;
      handle = await readHere(g, i, url);
    }
    if (stale()) return;
    g.handles[i] = handle;
    // Programmes asked for before this source was read are asked again.
    g.entries.clear();
    setView(g, g.view.sources);
  } catch (err) {
    if (stale()) return;
    g.handles[i] = null;
    updateSource(g, i, { state: 'error', error: errorText(err), updatedAt: Date.now() });
  }
}

async function readAll(g: LineGuide): Promise<void> {
  const run = g.run;
  // One source after another: a big guide has the worker to itself.
  for (let i = 0; i < g.view.sources.length; i++) {
    if (lines.get(g.key) !== g || g.run !== run) return;
    await readSource(g, i, run);
  }
}

/**
 * Makes sure the line's guide is read from `sources` for `channels`: at once the first time, again
 * when the sources or the channels change or the guide has grown stale. Nothing happens for a line
 * without sources except that its state says so.
 */
export function ensureLineGuide(
  key: string,
  sources: readonly GuideSourceInput[],
  channels: readonly LiveChannel[],
  listShift?: number,
): void {
  const signature = JSON.stringify([sources.map((s) => s.url), channels.length, listShift ?? null]);
  const had = lines.get(key);
  if (had && had.signature === signature && Date.now() - had.loadedAt < GUIDE_FRESH_MS) return;
  start(key, signature, sources, channels.map(guideChannelOf), listShift, had?.run ?? 0);
}

function start(
  key: string,
  signature: string,
  sources: readonly GuideSourceInput[],
  channels: GuideListChannel[],
  listShift: number | undefined,
  lastRun: number,
): void {
  const now = Date.now();
  const g: LineGuide = {
    key,
    signature,
    channels,
    listShift,
    handles: sources.map(() => null),
    view: { key, sources: [], loading: false, matched: 0 },
    loadedAt: now,
    entries: new Map(),
    from: now - WINDOW_BEFORE_MS,
    to: now + WINDOW_AFTER_MS,
    run: lastRun + 1,
  };
  lines.set(key, g);
  setView(
    g,
    sources.map((s) => ({ url: s.url, added: s.added, state: 'loading', bytes: 0, programmes: 0, guideChannels: 0, matched: 0 })),
  );
  void readAll(g);
}

/** The line's guide as the screens show it; undefined before any screen asked for it. */
export function lineGuide(key: string): LineGuideView | undefined {
  return lines.get(key)?.view;
}

export function useLineGuide(key: string): LineGuideView | undefined {
  return useSyncExternalStore(
    subscribeLineGuides,
    () => lineGuide(key),
    () => lineGuide(key),
  );
}

/** Whether the line has a guide to show programmes from (read, or still being read). */
export function hasGuide(view: LineGuideView | undefined): boolean {
  return !!view && view.sources.some((s) => s.state !== 'error');
}

/** The programmes kept for a list channel; undefined when they were not asked for yet. */
export function guideEntries(key: string, channel: string): readonly EpgEntry[] | undefined {
  return lines.get(key)?.entries.get(channel);
}

function moveWindow(g: LineGuide): void {
  const now = Date.now();
  if (now - WINDOW_BEFORE_MS - g.from < WINDOW_MOVE_MS) return;
  g.from = now - WINDOW_BEFORE_MS;
  g.to = now + WINDOW_AFTER_MS;
  g.entries.clear();
}

async function rowsOf(g: LineGuide, handle: Handle, channels: string[]): Promise<GuideRows[] | undefined> {
  if ('local' in handle) return rowsOfGuide(handle.local, channels, g.from, g.to);
  try {
    return await guideRows(handle.worker, channels, g.from, g.to);
  } catch {
    return undefined;
  }
}

/**
 * Fetches the programmes of the list channels not kept yet, from each source in turn (a channel
 * takes the first source that has programmes for it). Never rejects.
 */
export async function requestGuideEntries(key: string, channels: readonly string[]): Promise<void> {
  const g = lines.get(key);
  if (!g) return;
  moveWindow(g);
  const missing = [...new Set(channels)].filter((c) => !g.entries.has(c));
  if (missing.length === 0) return;
  const run = g.run;
  const found = new Map<string, EpgEntry[]>();
  let lost = false;
  for (const handle of g.handles) {
    if (!handle) continue;
    const wanted = missing.filter((c) => !found.has(c));
    if (wanted.length === 0) break;
    const rows = await rowsOf(g, handle, wanted);
    if (!rows) {
      lost = true;
      continue;
    }
    for (const r of rows) if (r.entries.length > 0) found.set(r.channel, r.entries);
  }
  if (lines.get(key) !== g || g.run !== run) return;
  if (lost) {
    // The worker no longer keeps a guide of this line (it was restarted, or other lines took its
    // place): the sources are read again and the rows follow when they are.
    start(key, g.signature, g.view.sources, g.channels, g.listShift, g.run);
    return;
  }
  const loading = g.view.loading;
  let kept = 0;
  for (const c of missing) {
    const list = found.get(c);
    // While sources are still read a channel without programmes is asked again later.
    if (!list && loading) continue;
    g.entries.set(c, list ?? []);
    kept++;
  }
  if (kept > 0) notify();
}

/** The programmes of one list channel, fetched when not kept yet. */
export async function guideEntriesFor(key: string, channel: string): Promise<readonly EpgEntry[]> {
  await requestGuideEntries(key, [channel]);
  return guideEntries(key, channel) ?? [];
}

/** Forgets every line's guide (tests). */
export function forgetLineGuides(): void {
  lines.clear();
  notify();
}
