// Channel records built from parsed lists. Pure (no fetch, no storage, no settings), so that the
// loader worker builds them off the page's main thread as well as the page itself.
import { resolveAssetPath } from '../xtream/assetPath';
import { cleanTitle } from './cleanTitle';
import type { M3uCatchup } from './catchup';
import type { M3uEntry } from './parse';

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
  /** The guide channel it is: the list's `tvg-id`, or the panel's `epg_channel_id`. */
  tvgId?: string;
  /** The list's `tvg-name`. */
  tvgName?: string;
  /** The list's `tvg-shift`, in hours. */
  tvgShift?: number;
  /** A plain list channel's catch-up (`arhiva` is set with it). */
  catchup?: M3uCatchup;
}

/** The fields of a panel's live stream that channels are built from, as the panel sends them. */
export interface XtreamLiveStream {
  stream_id?: unknown;
  name?: unknown;
  stream_icon?: unknown;
  num?: unknown;
  category_id?: unknown;
  tv_archive?: unknown;
  epg_channel_id?: unknown;
  [field: string]: unknown;
}

export interface M3uChannelList {
  channels: LiveChannel[];
  /** Distinct group names (the channels' `categoryId`) in order of first appearance. */
  groups: string[];
  /** The list's guide addresses: its header's, then its entries' own. */
  guideUrls?: string[];
  /** The header's `tvg-shift`, in hours. */
  listShift?: number;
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
    const channel: LiveChannel = {
      id: 'm' + i,
      name: e.name,
      label: cleanTitle(e.name),
      logo: e.logo,
      num: i + 1,
      url: e.url,
      categoryId,
    };
    if (e.tvgId !== undefined) channel.tvgId = e.tvgId;
    if (e.tvgName !== undefined) channel.tvgName = e.tvgName;
    if (e.tvgShift !== undefined) channel.tvgShift = e.tvgShift;
    if (e.catchup) {
      channel.catchup = e.catchup;
      channel.arhiva = true;
    }
    channels[i] = channel;
  }
  return { channels, groups };
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v);
}

/** What channels of one account are built with: the parts of its live URLs and its base URL. */
export interface XtreamShape {
  baseUrl: string;
  urlPrefix: string;
  urlSuffix: string;
}

/** Channels of the panel's live streams `from` (inclusive) to `to` (exclusive); other values give none. */
export function shapeXtreamChannels(shape: XtreamShape, streams: unknown, from = 0, to = Infinity): LiveChannel[] {
  if (!Array.isArray(streams)) return [];
  const { baseUrl, urlPrefix, urlSuffix } = shape;
  const out: LiveChannel[] = [];
  const end = Math.min(to, streams.length);
  for (let i = from; i < end; i++) {
    const raw: unknown = streams[i];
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
      logo: resolveAssetPath(baseUrl, st.stream_icon),
      num: typeof st.num === 'number' || typeof st.num === 'string' ? st.num : text(st.num),
      url: urlPrefix + id + urlSuffix,
      categoryId: text(st.category_id),
      arhiva: Number(st.tv_archive) === 1,
    };
    const epgId = typeof st.epg_channel_id === 'string' ? st.epg_channel_id.trim() : '';
    if (epgId !== '') channel.tvgId = epgId;
    out.push(channel);
  }
  return out;
}
