// The one record in which every screen holds a live channel, whichever kind of line it came from.
import { guardedFetch, M3U_TIMEOUT_MS } from '../net';
import { liveUrlBuilder, resolvePanelAsset, type XtreamSession } from '../xtream';
import { cleanTitle } from './cleanTitle';
import { parseM3u, type M3uEntry } from './parse';

export interface LiveChannel {
  id: string;
  sid?: number;
  name: string;
  label: string;
  logo?: string;
  num: number | string;
  url: string;
  categoryId: string;
  arhiva?: boolean;
}

/** The fields of a panel's live stream that channels are built from, as the panel sends them. */
export interface XtreamLiveStream {
  stream_id?: unknown;
  name?: unknown;
  stream_icon?: unknown;
  num?: unknown;
  category_id?: unknown;
  tv_archive?: unknown;
  [field: string]: unknown;
}

export interface M3uChannelList {
  channels: LiveChannel[];
  /** Distinct group names (the channels' `categoryId`) in order of first appearance. */
  groups: string[];
}

const DEFAULT_GROUP = 'Live';

export function m3uChannels(entries: readonly M3uEntry[]): M3uChannelList {
  const channels: LiveChannel[] = new Array(entries.length);
  const groups: string[] = [];
  const seen = new Set<string>();
  for (let i = 0; i < entries.length; i++) {
    const e = entries[i];
    const categoryId = e.group ? e.group : DEFAULT_GROUP;
    if (!seen.has(categoryId)) {
      seen.add(categoryId);
      groups.push(categoryId);
    }
    channels[i] = {
      id: 'm' + i,
      name: e.name,
      label: cleanTitle(e.name),
      logo: e.logo,
      num: i + 1,
      url: e.url,
      categoryId,
    };
  }
  return { channels, groups };
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v);
}

export function xtreamChannels(session: XtreamSession, streams: unknown): LiveChannel[] {
  if (!Array.isArray(streams)) return [];
  // Container and credentials are the same for every channel of one build of the list.
  const urlOf = liveUrlBuilder(session);
  const out: LiveChannel[] = [];
  for (const raw of streams as unknown[]) {
    if (raw === null || typeof raw !== 'object') continue;
    const st = raw as XtreamLiveStream;
    const id = text(st.stream_id);
    const sidNumber = Number(st.stream_id);
    const name = text(st.name);
    const channel: LiveChannel = {
      id,
      sid: id !== '' && Number.isFinite(sidNumber) ? sidNumber : undefined,
      name,
      label: cleanTitle(name),
      logo: resolvePanelAsset(session, st.stream_icon),
      num: typeof st.num === 'number' || typeof st.num === 'string' ? st.num : text(st.num),
      url: urlOf(id),
      categoryId: text(st.category_id),
      arhiva: Number(st.tv_archive) === 1,
    };
    out.push(channel);
  }
  return out;
}

/** Downloads and parses a plain list. HTTP error statuses still yield their body, usually nothing. */
export async function loadM3uList(url: string): Promise<M3uEntry[]> {
  const res = await guardedFetch(url, M3U_TIMEOUT_MS);
  return parseM3u(await res.text());
}
