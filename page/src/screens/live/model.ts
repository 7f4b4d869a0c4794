// The live browser's lists, as plain functions over the loaded channel list: the group list with
// its counts, the channels of each group, the initial group and the queue items the player gets.
//
// Lists of 100,000 channels are normal, so the work is split by how often its inputs change:
// `indexChannels` walks the whole list once per load (counts, per-group lists, first positions);
// everything that depends on hidden groups, locks or favourites reuses that index and walks the
// list again only where duplicates or filters make a shortcut wrong.

import type { M3uEntry } from '../../core/m3u';
import { m3uChannels, xtreamChannels, type LiveChannel, type M3uChannelList } from '../../core/m3u';
import type { XtreamSession } from '../../core/xtream';
import type { QueueItem, StripGroup } from '../player/types';

export const FAV_GROUP_ID = '__fav__';
export const ALL_GROUP_ID = '__all__';

/** Rows drawn at first and added per step. */
export const PAGE_ROWS = 80;
/** A focused row this close to the drawn limit draws the next step. */
export const PAGE_NEAR = 12;

export interface LiveGroup {
  id: string;
  name: string;
  label: string;
  count: number;
}

/** A loaded line: its channels and what the source says about its groups. */
export interface LiveList {
  channels: readonly LiveChannel[];
  /** Group ids in the source's order (the panel's categories; an M3U list's groups). */
  order: readonly string[];
  /** Group id to name, where the source names it. */
  names: ReadonlyMap<string, string>;
  /** The list's index, when the loader built it already (see `indexChannelsSoon`). */
  index?: ChannelIndex;
  /** A plain list's guide addresses and header `tvg-shift` (hours). */
  guideUrls?: readonly string[];
  listShift?: number;
}

/** What one pass over the channels gives every later computation. */
export interface ChannelIndex {
  counts: ReadonlyMap<string, number>;
  byGroup: ReadonlyMap<string, readonly LiveChannel[]>;
  /** Groups with channels: the source's order first, then groups met only in channels. */
  groupIds: readonly string[];
  /** Channel id to the position of its first occurrence. */
  firstPos: ReadonlyMap<string, number>;
  /** Some channel id occurs more than once (panels do repeat stream ids). */
  hasDuplicates: boolean;
}

const NO_GROUPS: ReadonlySet<string> = new Set();

function text(v: unknown): string {
  return typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v);
}

/** The channels of an Xtream line with the panel's category names and order. */
export function xtreamList(session: XtreamSession, categories: unknown, streams: unknown): LiveList {
  return xtreamListOf(categories, xtreamChannels(session, streams));
}

/** An Xtream line's list from its channels, already built, and the panel's categories. */
export function xtreamListOf(categories: unknown, channels: readonly LiveChannel[]): LiveList {
  const names = new Map<string, string>();
  const order: string[] = [];
  if (Array.isArray(categories)) {
    for (const c of categories as unknown[]) {
      if (c === null || typeof c !== 'object') continue;
      const id = text((c as { category_id?: unknown }).category_id);
      if (names.has(id)) continue;
      names.set(id, text((c as { category_name?: unknown }).category_name));
      order.push(id);
    }
  }
  return { channels, order, names };
}

/** The channels of a plain list; a group's name is its own text. */
export function m3uList(entries: readonly M3uEntry[]): LiveList {
  return m3uListOf(m3uChannels(entries));
}

/** A plain list's list from its channels and groups, already built. */
export function m3uListOf({ channels, groups, guideUrls, listShift }: M3uChannelList): LiveList {
  const list: LiveList = { channels, order: groups, names: new Map() };
  if (guideUrls) list.guideUrls = guideUrls;
  if (listShift !== undefined) list.listShift = listShift;
  return list;
}

export function indexChannels(list: LiveList): ChannelIndex {
  const builder = indexBuilder(list);
  builder.add(list.channels.length);
  return builder.finish();
}

/** Channels indexed between two looks at the clock when the index is built in slices. */
const INDEX_STEP = 2000;

/**
 * The same index, built in steps with a pause wherever `slice` says the frame's share of work is
 * used up, so that the page paints in between (a list of 100,000 channels takes a while on a
 * television or a busy machine). A short list is built at once.
 */
export async function indexChannelsSoon(list: LiveList, slice: { due(): boolean; pause(): Promise<void> }): Promise<ChannelIndex> {
  const builder = indexBuilder(list);
  for (let to = INDEX_STEP; ; to += INDEX_STEP) {
    builder.add(to);
    if (to >= list.channels.length) return builder.finish();
    if (slice.due()) await slice.pause();
  }
}

function indexBuilder(list: LiveList): { add: (to: number) => void; finish: () => ChannelIndex } {
  const counts = new Map<string, number>();
  const byGroup = new Map<string, LiveChannel[]>();
  const firstPos = new Map<string, number>();
  const metOrder: string[] = [];
  let hasDuplicates = false;
  const chs = list.channels;
  let i = 0;
  const add = (to: number) => {
    const end = Math.min(to, chs.length);
    for (; i < end; i++) {
      const ch = chs[i];
      const g = ch.categoryId;
      const members = byGroup.get(g);
      if (members) {
        members.push(ch);
        counts.set(g, members.length);
      } else {
        byGroup.set(g, [ch]);
        counts.set(g, 1);
        metOrder.push(g);
      }
      if (firstPos.has(ch.id)) hasDuplicates = true;
      else firstPos.set(ch.id, i);
    }
  };
  const finish = (): ChannelIndex => {
    const groupIds: string[] = [];
    const listed = new Set<string>();
    for (const id of list.order) {
      if (listed.has(id)) continue;
      listed.add(id);
      if (counts.has(id)) groupIds.push(id);
    }
    for (const id of metOrder) if (!listed.has(id)) groupIds.push(id);
    return { counts, byGroup, groupIds, firstPos, hasDuplicates };
  };
  return { add, finish };
}

/** A group's name as the parental lock and the screens see it: the source's name, else its id. */
export function groupName(list: LiveList, id: string): string {
  const name = list.names.get(id);
  return name !== undefined && name.trim() !== '' ? name : id;
}

export function groupLabel(name: string): string {
  return name.trim();
}

/** The groups of the line that the parental lock closes right now. */
export function lockedGroupIds(list: LiveList, index: ChannelIndex, isLocked: (name: string, id: string) => boolean): ReadonlySet<string> {
  const out = new Set<string>();
  for (const id of index.groupIds) if (isLocked(groupName(list, id), id)) out.add(id);
  return out;
}

function hasAny(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  return a.size > 0 || b.size > 0;
}

/**
 * All channels: distinct channels (the first occurrence of each id among those shown) whose group
 * is neither hidden nor locked. Without filters and duplicates it is the loaded list itself.
 */
export function allChannels(
  list: LiveList,
  index: ChannelIndex,
  hidden: ReadonlySet<string> = NO_GROUPS,
  locked: ReadonlySet<string> = NO_GROUPS,
): readonly LiveChannel[] {
  if (!index.hasDuplicates && !hasAny(hidden, locked)) return list.channels;
  const out: LiveChannel[] = [];
  const seen = index.hasDuplicates ? new Set<string>() : null;
  for (const ch of list.channels) {
    if (hidden.has(ch.categoryId) || locked.has(ch.categoryId)) continue;
    if (seen) {
      if (seen.has(ch.id)) continue;
      seen.add(ch.id);
    }
    out.push(ch);
  }
  return out;
}

/** How many distinct favourites the line holds, whatever their group. */
export function favouriteCount(index: ChannelIndex, favs: ReadonlySet<string>): number {
  let n = 0;
  for (const id of favs) if (index.firstPos.has(id)) n++;
  return n;
}

/**
 * Favourites: distinct favourite channels in list order whose group is not locked; hidden groups
 * still contribute. Looked up by position, so the cost follows the number of favourites.
 */
export function favouriteChannels(
  list: LiveList,
  index: ChannelIndex,
  favs: ReadonlySet<string>,
  locked: ReadonlySet<string> = NO_GROUPS,
): readonly LiveChannel[] {
  if (favs.size === 0) return [];
  if (index.hasDuplicates && locked.size > 0) {
    // A repeated id may sit in a locked group first and in an open one later: walk the list.
    const out: LiveChannel[] = [];
    const seen = new Set<string>();
    for (const ch of list.channels) {
      if (!favs.has(ch.id) || seen.has(ch.id) || locked.has(ch.categoryId)) continue;
      seen.add(ch.id);
      out.push(ch);
    }
    return out;
  }
  const positions: number[] = [];
  for (const id of favs) {
    const p = index.firstPos.get(id);
    if (p !== undefined) positions.push(p);
  }
  positions.sort((a, b) => a - b);
  const out: LiveChannel[] = [];
  for (const p of positions) {
    const ch = list.channels[p];
    if (!locked.has(ch.categoryId)) out.push(ch);
  }
  return out;
}

/** The channels of an ordinary group: its own, duplicates kept, none when the group is locked. */
export function groupChannels(index: ChannelIndex, id: string, locked: ReadonlySet<string> = NO_GROUPS): readonly LiveChannel[] {
  if (locked.has(id)) return [];
  return index.byGroup.get(id) ?? [];
}

export interface GroupListInput {
  list: LiveList;
  index: ChannelIndex;
  hidden: ReadonlySet<string>;
  favCount: number;
  allCount: number;
  favName: string;
  allName: string;
}

/** Favourites and all channels first, then every group with channels that is not hidden. */
export function groupList(input: GroupListInput): LiveGroup[] {
  const { list, index, hidden } = input;
  const out: LiveGroup[] = [
    { id: FAV_GROUP_ID, name: input.favName, label: input.favName, count: input.favCount },
    { id: ALL_GROUP_ID, name: input.allName, label: input.allName, count: input.allCount },
  ];
  for (const id of index.groupIds) {
    if (hidden.has(id)) continue;
    const name = groupName(list, id);
    out.push({ id, name, label: groupLabel(name), count: index.counts.get(id) ?? 0 });
  }
  return out;
}

export function isSpecialGroup(id: string): boolean {
  return id === FAV_GROUP_ID || id === ALL_GROUP_ID;
}

/** The first listed group with channels that is not locked (hidden ones are not listed); else all. */
export function initialGroup(groups: readonly LiveGroup[], locked: ReadonlySet<string>): string {
  for (const g of groups) {
    if (isSpecialGroup(g.id) || g.count === 0 || locked.has(g.id)) continue;
    return g.id;
  }
  return ALL_GROUP_ID;
}

/** The channel strip's groups: favourites, all channels and every group that is not locked. */
export function stripGroups(groups: readonly LiveGroup[], locked: ReadonlySet<string>): StripGroup[] {
  const out: StripGroup[] = [];
  for (const g of groups) if (!locked.has(g.id)) out.push({ id: g.id, eticheta: g.label, numar: g.count });
  return out;
}

function queueNumber(num: LiveChannel['num']): number | undefined {
  if (typeof num === 'number') return Number.isFinite(num) ? num : undefined;
  const t = typeof num === 'string' ? num.trim() : '';
  if (t === '') return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

export function queueItem(ch: LiveChannel): QueueItem {
  const item: QueueItem = { url: ch.url, title: ch.label };
  if (ch.logo) item.logo = ch.logo;
  const num = queueNumber(ch.num);
  if (num !== undefined) item.num = num;
  if (ch.sid !== undefined) item.sid = ch.sid;
  else item.ch = ch.id;
  if (ch.arhiva) item.arhiva = true;
  return item;
}

const itemsOf = new WeakMap<readonly LiveChannel[], readonly QueueItem[]>();

/** The queue items of a channel list; built once per list, so the player gets the same array back. */
export function queueItems(channels: readonly LiveChannel[]): readonly QueueItem[] {
  let items = itemsOf.get(channels);
  if (!items) {
    items = channels.map(queueItem);
    itemsOf.set(channels, items);
  }
  return items;
}

/** Where a channel sits in a list: at the remembered position when it is still there, else its first. */
export function positionIn(channels: readonly LiveChannel[], id: string, hint = -1): number {
  if (hint >= 0 && hint < channels.length && channels[hint].id === id) return hint;
  for (let i = 0; i < channels.length; i++) if (channels[i].id === id) return i;
  return -1;
}

/** The drawn-row limit after a row takes focus: the next step once focus comes near the end. */
export function limitAfterFocus(limit: number, focused: number, total: number): number {
  if (focused < limit - PAGE_NEAR || limit >= total) return limit;
  return Math.min(total, limit + PAGE_ROWS);
}

/** The drawn-row limit that shows a given row (whole steps of the page size). */
export function limitShowing(position: number, total: number): number {
  const steps = Math.floor((position + PAGE_NEAR) / PAGE_ROWS) + 1;
  return Math.min(total, Math.max(PAGE_ROWS, steps * PAGE_ROWS));
}

/** The loading text after a wait: grows at 3 s and again at 8 s. */
export function loadingKey(waitedMs: number): 'loading' | 'load_big_list' | 'load_patience' {
  if (waitedMs >= 8000) return 'load_patience';
  if (waitedMs >= 3000) return 'load_big_list';
  return 'loading';
}
