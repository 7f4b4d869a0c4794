// What the page and its loader worker say to each other. Big answers come back as several `piece`
// messages and a closing `done`: each message is one task for the page, and a piece is small
// enough that taking it in (the structured clone's copy) fits well inside a frame.

import type { XtreamShape } from '../m3u/channels';
import type { EpgEntry } from '../epg/epg';
import type { MatchableChannel } from '../xmltv/guide';
import type { XmltvReport } from '../xmltv/read';

/** Items per piece: a few milliseconds of copying for the page, even on slow machines. */
export const PIECE_ITEMS = 1000;

/** A panel's JSON answer. `keep` asks the worker to hold a list answer for building channels later. */
export interface PanelJob {
  op: 'panel';
  url: string;
  timeoutMs: number;
  keep: boolean;
}

/** A plain list, read into entries (`entries`) or straight into channel records (`channels`). */
export interface M3uJob {
  op: 'm3u';
  url: string;
  timeoutMs: number;
  want: 'entries' | 'channels';
}

/** The channel records of a panel list the worker holds (`list` names it). */
export interface ChannelsJob {
  op: 'channels';
  list: number;
  shape: XtreamShape;
}

/**
 * An XMLTV guide read as it downloads and matched to `channels`; the worker keeps the programmes
 * of the matched channels and answers `guide` jobs from them.
 */
export interface XmltvJob {
  op: 'xmltv';
  url: string;
  timeoutMs: number;
  channels: GuideListChannel[];
  /** The list's own `tvg-shift` (hours), for channels without one. */
  listShift?: number;
}

/** A list channel as a guide job sees it: what matching reads and the channel's `tvg-shift` (hours). */
export type GuideListChannel = MatchableChannel & { tvgShift?: number };

/** Programmes of kept guide `guide` for list channels `channels` overlapping [from, to) (ms). */
export interface GuideJob {
  op: 'guide';
  guide: number;
  channels: string[];
  from: number;
  to: number;
}

/** One list channel's programmes, an item of a `guide` answer. */
export interface GuideRows {
  channel: string;
  entries: EpgEntry[];
}

export type LoaderJob = PanelJob | M3uJob | ChannelsJob | XmltvJob | GuideJob;
export type LoaderRequest = LoaderJob & { id: number };

export type LoaderReply =
  /** The request itself failed (network, time limit, refused by the host). */
  | { id: number; type: 'fail'; message: string }
  /** The panel answered with an error status. */
  | { id: number; type: 'status'; status: number }
  /** The panel's body is not JSON. */
  | { id: number; type: 'invalid'; message: string }
  /** The next items of a list answer, in order. */
  | { id: number; type: 'piece'; items: unknown[] }
  /**
   * The end: `value` for an answer that is not a list; `list` names a kept list answer, `groups`
   * the groups of a plain list read into channels, `guideUrls` and `listShift` its guide addresses
   * and header `tvg-shift`.
   */
  | { id: number; type: 'done'; value?: unknown; list?: number; groups?: string[]; guideUrls?: string[]; listShift?: number }
  /** How far a long job has come: bytes received and programmes read so far. */
  | { id: number; type: 'progress'; bytes: number; programmes: number }
  /**
   * The end of an `xmltv` job: `guide` names the kept programmes, `matched` how many of the
   * channels have programme data; `error` says why the reading stopped early (what was read before
   * is kept).
   */
  | { id: number; type: 'guide'; guide: number; report: XmltvReport; matched: number; error?: string }
  /** The worker no longer holds the list asked for. */
  | { id: number; type: 'gone' }
  /** Something unforeseen went wrong in the worker: the page does the work itself. */
  | { id: number; type: 'crash'; message: string }
  /** The worker has started (id 0). */
  | { id: number; type: 'ready' };
