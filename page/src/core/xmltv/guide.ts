// A line's guide: where it comes from, which of the line's channels each guide channel is, and
// the programmes per channel, kept sorted for now-and-next and for a time window. Pure: the
// loader worker fills it from `readXmltv`, the screens read it.
import { cleanTitle } from '../m3u/cleanTitle';
import type { LiveChannel } from '../m3u/channels';
import { guideUrlList, type M3uEntry, type M3uHeader } from '../m3u/parse';
import type { EpgEntry } from '../epg/epg';
import type { XmltvItem } from './scan';

/** The guide addresses of an M3U list: its header's, then each entry's own `tvg-url`, each once. */
export function m3uGuideSources(header: M3uHeader, entries: readonly M3uEntry[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  const add = (url: string) => {
    if (seen.has(url)) return;
    seen.add(url);
    out.push(url);
  };
  header.guideUrls.forEach(add);
  for (const e of entries) if (e.tvgUrl) guideUrlList(e.tvgUrl).forEach(add);
  return out;
}

const QUALITY = new Set(['hd', 'fhd', 'uhd', 'sd', '4k', '8k', 'hevc', 'h265', '1080p', '720p', 'hq', 'backup']);

/**
 * A channel name as matching sees it: the display title, lower case, accents and punctuation
 * gone, quality words (HD, FHD, 4K, ...) dropped; "BBC One HD" and "bbc one" are the same.
 */
export function matchName(name: string): string {
  // A `+` that ends a word names another channel (CCTV5+, ETV+): kept as a word of its own.
  const words = cleanTitle(name.replace(/(?<=[\p{L}\p{N}])\+(?=[\s|]|$)/gu, ' plus '))
    .normalize('NFKD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => w !== '' && !QUALITY.has(w));
  return words.join(' ');
}

export interface GuideChannel {
  id: string;
  names: readonly string[];
}

/** The list channel fields matching reads. */
export type MatchableChannel = Pick<LiveChannel, 'id' | 'name' | 'tvgId' | 'tvgName'>;

/**
 * Which guide channel each list channel is (list channel id → guide channel id): by `tvg-id`
 * (any case), else by `tvg-name`, else by the channel's own name, both compared as `matchName`
 * against every display name of the guide channels. A name two guide channels share goes to the
 * first of them.
 */
export function matchChannels(guide: Iterable<GuideChannel>, channels: readonly MatchableChannel[]): Map<string, string> {
  const byId = new Map<string, string>();
  const byName = new Map<string, string>();
  for (const g of guide) {
    const key = g.id.toLowerCase();
    if (!byId.has(key)) byId.set(key, g.id);
    for (const n of g.names) {
      const m = matchName(n);
      if (m !== '' && !byName.has(m)) byName.set(m, g.id);
    }
  }
  const out = new Map<string, string>();
  for (const c of channels) {
    const id =
      (c.tvgId && byId.get(c.tvgId.toLowerCase())) || (c.tvgName && byName.get(matchName(c.tvgName))) || byName.get(matchName(c.name));
    if (id) out.set(c.id, id);
  }
  return out;
}

export interface GuideProgramme {
  /** Milliseconds since the epoch. */
  start: number;
  stop: number;
  title: string;
  subTitle?: string;
  desc?: string;
  categories?: string[];
  episode?: string;
  icon?: string;
}

/** A programme without a stop, and nothing after it, is taken to last this long. */
const OPEN_END_MS = 60 * 60 * 1000;

/**
 * Programmes per guide channel. `add` takes them in any order; `seal` sorts each channel once,
 * drops repeats (same start), ends a programme where the next one starts when they overlap or
 * when it has no stop. Reading answers by binary search.
 */
export class ProgrammeStore {
  private readonly byChannel = new Map<string, GuideProgramme[]>();
  private sealed = true;

  /** Keeps only the channels `keep` answers true for (when given). */
  constructor(private readonly keep?: (channel: string) => boolean) {}

  add(item: Extract<XmltvItem, { kind: 'programme' }>): void {
    if (this.keep && !this.keep(item.channel)) return;
    let list = this.byChannel.get(item.channel);
    if (!list) {
      list = [];
      this.byChannel.set(item.channel, list);
    }
    const p: GuideProgramme = { start: item.start, stop: item.stop ?? Number.NaN, title: item.title };
    if (item.subTitle !== undefined) p.subTitle = item.subTitle;
    if (item.desc !== undefined) p.desc = item.desc;
    if (item.categories.length > 0) p.categories = item.categories;
    if (item.episode !== undefined) p.episode = item.episode;
    if (item.icon !== undefined) p.icon = item.icon;
    if (list.length > 0 && list[list.length - 1].start > p.start) this.sealed = false;
    list.push(p);
    this.sealed = false;
  }

  seal(): void {
    if (this.sealed) return;
    for (const [channel, list] of this.byChannel) {
      list.sort((a, b) => a.start - b.start);
      const out: GuideProgramme[] = [];
      for (const p of list) {
        const prev = out[out.length - 1];
        if (prev && prev.start === p.start) continue;
        if (prev && !(prev.stop <= p.start)) prev.stop = p.start;
        out.push(p);
      }
      const last = out[out.length - 1];
      if (last && Number.isNaN(last.stop)) last.stop = last.start + OPEN_END_MS;
      this.byChannel.set(channel, out);
    }
    this.sealed = true;
  }

  /** Forgets every channel not in `channels`. */
  retain(channels: ReadonlySet<string>): void {
    for (const channel of [...this.byChannel.keys()]) if (!channels.has(channel)) this.byChannel.delete(channel);
  }

  /** Forgets every programme that ended before `time`. */
  prune(time: number): void {
    this.seal();
    for (const [channel, list] of this.byChannel) {
      const from = firstEndingAfter(list, time);
      if (from >= list.length) this.byChannel.delete(channel);
      else if (from > 0) this.byChannel.set(channel, list.slice(from));
    }
  }

  channels(): number {
    return this.byChannel.size;
  }

  programmes(): number {
    let n = 0;
    for (const list of this.byChannel.values()) n += list.length;
    return n;
  }

  /** The channel's programmes that overlap [from, to), in order; times moved by `shiftMs`. */
  window(channel: string, from: number, to: number, shiftMs = 0): GuideProgramme[] {
    this.seal();
    const list = this.byChannel.get(channel);
    if (!list) return [];
    const out: GuideProgramme[] = [];
    for (let i = firstEndingAfter(list, from - shiftMs); i < list.length; i++) {
      const p = list[i];
      if (p.start + shiftMs >= to) break;
      out.push(shiftMs === 0 ? p : { ...p, start: p.start + shiftMs, stop: p.stop + shiftMs });
    }
    return out;
  }

  /** The window as the screens' programme entries (seconds), for `nowAndNext` and the guide grid. */
  entries(channel: string, from: number, to: number, shiftMs = 0): EpgEntry[] {
    return this.window(channel, from, to, shiftMs).map((p) => ({ start: p.start / 1000, stop: p.stop / 1000, title: p.title }));
  }
}

/** Index of the first programme whose stop is after `time` (the list is sorted and without overlaps). */
function firstEndingAfter(list: readonly GuideProgramme[], time: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (list[mid].stop <= time) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The shift of a channel's times, in milliseconds: its own `tvg-shift`, else the list's, plus the source's offset. */
export function shiftMs(channelHours: number | undefined, listHours: number | undefined, sourceHours = 0): number {
  return Math.round(((channelHours ?? listHours ?? 0) + sourceHours) * 3600000);
}
