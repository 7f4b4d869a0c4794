// The recording rules the page decides on its own: what a channel is called in the host's list (a
// reference without credentials), whether the account allows a second stream, when a recording
// made now stops, the times a programme is recorded with its margins, and how a guide refresh moves
// the programmes that were asked for.

import type { EpgEntry } from '../epg';

/** Margins around a programme, in minutes. */
export interface Margins {
  before: number;
  after: number;
}

export const DEFAULT_MARGINS: Margins = { before: 2, after: 5 };

/** With no programme known, a recording made now runs this long unless stopped. */
export const NO_GUIDE_MINUTES = 120;

/** FNV-1a, 32 bits, as hex: names a line in a source without naming its account. */
export function shortHash(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(16).padStart(8, '0');
}

export interface ChannelRef {
  /** The line the channel belongs to, hashed. */
  line: string;
  /** `s` for a panel's stream id, `c` for a plain list's channel id. */
  kind: 's' | 'c';
  id: string;
}

/** The host stores this text and hands it back when the recording is due: never a URL or a password. */
export function sourceOf(ref: ChannelRef): string {
  return `${ref.line}:${ref.kind}:${ref.id}`;
}

export function parseSource(source: string): ChannelRef | null {
  const m = /^([0-9a-f]{8}):([sc]):(.+)$/.exec(source);
  return m ? { line: m[1], kind: m[2] as 's' | 'c', id: m[3] } : null;
}

/** What the account's connection limit allows for one more stream. */
export type StreamDecision =
  /** A second connection is allowed (or the limit is unknown, as on plain lists). */
  | 'allowed'
  /** Only one stream: the recording takes it and the player follows the recording instead. */
  | 'watch-recording'
  /** No connection left at all. */
  | 'refused';

export interface AccountLimit {
  /** Connections the account allows; null or 0 when the panel does not say. */
  maxConnections: number | null;
  /** Connections open now, the player's own included. */
  activeCons: number;
}

/**
 * Whether a recording may open its own stream. `playerHolds` tells whether the player's stream is
 * among the open ones: that one can be handed over (the player then watches the recording), so
 * with a single connection left the recording goes ahead and the player follows its file.
 */
export function streamDecision(limit: AccountLimit | null, playerHolds: boolean): StreamDecision {
  const max = limit?.maxConnections ?? null;
  if (max === null || max <= 0) return 'allowed';
  const open = Math.max(limit?.activeCons ?? 0, playerHolds ? 1 : 0);
  if (open + 1 <= max) return 'allowed';
  if (playerHolds && open <= max) return 'watch-recording';
  return 'refused';
}

/**
 * Whether the player may change channel while a recording holds a stream: its own stream (when it
 * holds one) closes as the next opens, so it needs a connection only when it holds none.
 */
export function zapAllowed(limit: AccountLimit | null, playerHolds: boolean): boolean {
  const max = limit?.maxConnections ?? null;
  if (max === null || max <= 0) return true;
  const others = Math.max(0, (limit?.activeCons ?? 0) - (playerHolds ? 1 : 0));
  return others + 1 <= max;
}

/** When a recording started now stops: the programme on air's end plus the margin, else after two hours. */
export function recordNowEnd(programmes: readonly EpgEntry[], nowMs: number, margins: Margins = DEFAULT_MARGINS): number {
  const now = nowMs / 1000;
  const onAir = programmes.find((p) => p.start <= now && now < p.stop);
  if (!onAir) return nowMs + NO_GUIDE_MINUTES * 60_000;
  return onAir.stop * 1000 + margins.after * 60_000;
}

/** A programme's recording window in epoch ms, margins included. */
export function programmeWindow(p: Pick<EpgEntry, 'start' | 'stop'>, margins: Margins = DEFAULT_MARGINS): { start: number; end: number } {
  return { start: p.start * 1000 - margins.before * 60_000, end: p.stop * 1000 + margins.after * 60_000 };
}

/** A programme asked for: one programme, or every programme with this title on the channel (`series`). */
export interface WantedProgramme {
  /** The key the host's scheduled item carries. */
  key: string;
  source: string;
  channel: string;
  title: string;
  /** Unix seconds of the programme as last seen in the guide. */
  start: number;
  stop: number;
  series: boolean;
}

export function wantedKey(source: string, title: string, start: number): string {
  return `${source}|${start}|${title}`;
}

/** How far a programme may move in a guide refresh and still be the same broadcast. */
export const MOVE_WINDOW_S = 3 * 3600;

const sameTitle = (a: string, b: string) => a.trim().toLocaleLowerCase() === b.trim().toLocaleLowerCase();

/**
 * The refreshed guide's programme for one asked for: the same title on the channel nearest its
 * old start within three hours, or null when the guide no longer has it.
 */
export function followMoved(wanted: Pick<WantedProgramme, 'title' | 'start'>, programmes: readonly EpgEntry[]): EpgEntry | null {
  let best: EpgEntry | null = null;
  for (const p of programmes) {
    if (!sameTitle(p.title, wanted.title)) continue;
    const d = Math.abs(p.start - wanted.start);
    if (d > MOVE_WINDOW_S) continue;
    if (!best || d < Math.abs(best.start - wanted.start)) best = p;
  }
  return best;
}

/** A series rule's programmes in the guide that have not ended yet. */
export function seriesMatches(title: string, programmes: readonly EpgEntry[], nowMs: number): EpgEntry[] {
  const now = nowMs / 1000;
  return programmes.filter((p) => p.stop > now && sameTitle(p.title, title));
}

/** "12:05" or "1:02:09" for the band's elapsed time. */
export function elapsedText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}

/** "1.4 GB" style sizes for the library. */
export function sizeText(bytes: number): string {
  if (bytes < 1024 * 1024) return `${Math.max(0, Math.round(bytes / 1024))} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
}

/** A scheduled item as the guide planner sees it (epoch ms, margins included). */
export interface ScheduledItem {
  id: string;
  key: string | null;
  title: string;
  start: number;
  end: number | null;
}

export interface GuidePlan {
  /** Programmes a series rule asks for that nothing records yet. */
  schedule: EpgEntry[];
  /** Asked-for programmes the refreshed guide moved: the item, and where its programme is now. */
  move: { item: ScheduledItem; programme: EpgEntry }[];
}

/** Whether a scheduled item's window covers a programme. */
export function covers(item: Pick<ScheduledItem, 'start' | 'end'>, p: Pick<EpgEntry, 'start' | 'stop'>): boolean {
  return item.start <= p.start * 1000 && (item.end === null || item.end >= p.stop * 1000);
}

/**
 * What one channel's programmes, freshly read from a guide, ask of the recordings: the series
 * titles' programmes not yet covered by a scheduled item, and scheduled programmes whose slot the
 * guide moved (same title, nearest start within three hours).
 */
export function planFromGuide(
  seriesTitles: readonly string[],
  scheduled: readonly ScheduledItem[],
  programmes: readonly EpgEntry[],
  nowMs: number,
  margins: Margins = DEFAULT_MARGINS,
): GuidePlan {
  const plan: GuidePlan = { schedule: [], move: [] };
  for (const item of scheduled) {
    if (item.key === null) continue;
    if (programmes.some((p) => sameTitle(p.title, item.title) && covers(item, p))) continue;
    const was = (item.start + margins.before * 60_000) / 1000;
    const now = followMoved({ title: item.title, start: was }, programmes);
    if (now && now.stop * 1000 > nowMs) plan.move.push({ item, programme: now });
  }
  const taken = (p: EpgEntry) =>
    scheduled.some((i) => covers(i, p)) ||
    plan.move.some((m) => m.programme.start === p.start) ||
    plan.schedule.some((s) => s.start === p.start);
  for (const title of seriesTitles) {
    for (const p of seriesMatches(title, programmes, nowMs)) if (!taken(p)) plan.schedule.push(p);
  }
  return plan;
}
