// One search over the live channels, films and series of a line. Names are normalised once when
// the lists arrive (lower case, accents removed), so a keystroke only scans prepared texts, and
// each section stops at 75 results.

import { isAdultName } from '../parental/classifier';
import { cleanTitle } from '../m3u/cleanTitle';
import type { LiveChannel } from '../m3u/model';
import type { M3uEntry } from '../m3u/parse';
import { movieUrl, resolvePanelAsset, type XtreamSession } from '../xtream';
import { readCategories, readItems, type PanelItem } from './cards';
import { panelText } from './text';

export const SEARCH_MIN_CHARS = 2;
export const SEARCH_SECTION_MAX = 75;
export const SEARCH_DEBOUNCE_MS = 350;

export type SearchType = 'live' | 'movie' | 'series';

export interface SearchResult {
  key: string;
  type: SearchType;
  name: string;
  /** The display title. */
  label: string;
  logo?: string;
  url: string;
  id?: string;
  ext?: string;
  catId?: string;
  catName?: string;
  /** The panel's series record. */
  series?: PanelItem;
}

interface Entry {
  /** The normalised name. */
  n: string;
  /** The category is adult-named or the name itself is adult. */
  adult: boolean;
  result: SearchResult;
}

export interface SearchIndex {
  live: readonly Entry[];
  movies: readonly Entry[];
  series: readonly Entry[];
}

export interface SearchResults {
  live: SearchResult[];
  movies: SearchResult[];
  series: SearchResult[];
}

const MARKS = /[\u0300-\u036f]/g;

/** Lower case, decomposed, combining marks removed: "Ștefan" and "stefan" read alike. */
export function normaliseSearchText(text: string): string {
  return text.toLowerCase().normalize('NFD').replace(MARKS, '');
}

/** The query as matched: normalised and trimmed; "" when it is shorter than two characters. */
export function searchQuery(raw: string): string {
  const q = normaliseSearchText(raw).trim();
  return q.length >= SEARCH_MIN_CHARS ? q : '';
}

function entry(result: SearchResult, catAdult: boolean): Entry {
  return { n: normaliseSearchText(result.name), adult: catAdult || isAdultName(result.name), result };
}

function liveEntry(ch: LiveChannel, i: number, adultCats: ReadonlySet<string>, m3u: boolean): Entry {
  const result: SearchResult = {
    key: m3u ? 'm' + i : 'l' + ch.id,
    type: 'live',
    name: ch.name,
    label: ch.label,
    url: ch.url,
  };
  if (ch.logo) result.logo = ch.logo;
  result.catId = ch.categoryId;
  return entry(result, m3u ? isAdultName(ch.categoryId) : adultCats.has(ch.categoryId));
}

/** The live channels of a line (Xtream channels carry their category id). */
export function liveEntries(channels: readonly LiveChannel[], adultCats: ReadonlySet<string>, m3u = false): Entry[] {
  const out: Entry[] = new Array(channels.length);
  for (let i = 0; i < channels.length; i++) out[i] = liveEntry(channels[i], i, adultCats, m3u);
  return out;
}

/** Channels prepared between two looks at the clock when the entries are built in slices. */
const ENTRY_STEP = 1000;

/** Where a long job may pause: `due()` says the frame's share of work is used up. */
export type EntrySlice = { due(): boolean; pause(): Promise<void> };

/**
 * Maps `items` in steps of ENTRY_STEP with a pause wherever `slice` says the frame's share of work
 * is used up: normalising the names of 100,000 channels or 50,000 films at once would hold the page
 * still.
 */
export async function mapSoon<T, U>(items: readonly T[], fn: (item: T, index: number) => U, slice: EntrySlice): Promise<U[]> {
  const out: U[] = new Array(items.length);
  for (let from = 0; from < items.length; from += ENTRY_STEP) {
    if (from > 0 && slice.due()) await slice.pause();
    const to = Math.min(items.length, from + ENTRY_STEP);
    for (let i = from; i < to; i++) out[i] = fn(items[i], i);
  }
  return out;
}

/** `liveEntries`, built in slices. */
export function liveEntriesSoon(
  channels: readonly LiveChannel[],
  adultCats: ReadonlySet<string>,
  slice: EntrySlice,
  m3u = false,
): Promise<Entry[]> {
  return mapSoon(channels, (ch, i) => liveEntry(ch, i, adultCats, m3u), slice);
}

/** The channels of a plain list: name, logo, URL and list position. */
export function m3uSearchEntries(list: readonly M3uEntry[]): Entry[] {
  return list.map(m3uEntry);
}

/** `m3uSearchEntries`, built in slices. */
export function m3uSearchEntriesSoon(list: readonly M3uEntry[], slice: EntrySlice): Promise<Entry[]> {
  return mapSoon(list, m3uEntry, slice);
}

function m3uEntry(e: M3uEntry, i: number): Entry {
  const result: SearchResult = { key: 'm' + i, type: 'live', name: e.name, label: cleanTitle(e.name), url: e.url };
  if (e.logo) result.logo = e.logo;
  if (e.group) result.catId = e.group;
  return entry(result, !!e.group && isAdultName(e.group));
}

/** Category ids whose names are adult (whether or not parental control is on), and all names. */
export function categoryInfo(raw: unknown): { adult: Set<string>; names: Map<string, string> } {
  const adult = new Set<string>();
  const names = new Map<string, string>();
  for (const c of readCategories(raw)) {
    names.set(c.id, c.name);
    if (isAdultName(c.name)) adult.add(c.id);
  }
  return { adult, names };
}

type CategoryInfo = { adult: ReadonlySet<string>; names: ReadonlyMap<string, string> };

export function movieEntries(session: XtreamSession, raw: unknown, cats: CategoryInfo): Entry[] {
  return readItems(raw).map((it) => movieEntry(session, it, cats));
}

/** `movieEntries`, built in slices. */
export function movieEntriesSoon(session: XtreamSession, raw: unknown, cats: CategoryInfo, slice: EntrySlice): Promise<Entry[]> {
  return mapSoon(readItems(raw), (it) => movieEntry(session, it, cats), slice);
}

function movieEntry(session: XtreamSession, it: PanelItem, cats: CategoryInfo): Entry {
  const id = panelText(it.stream_id);
  const name = panelText(it.name);
  const ext = panelText(it.container_extension).trim() || 'mp4';
  const catId = panelText(it.category_id);
  const result: SearchResult = {
    key: 'v' + id,
    type: 'movie',
    name,
    label: cleanTitle(name),
    url: movieUrl(session, id, ext),
    id,
    ext,
    catId,
  };
  const logo = resolvePanelAsset(session, it.stream_icon);
  if (logo) result.logo = logo;
  const catName = cats.names.get(catId);
  if (catName !== undefined) result.catName = catName;
  return entry(result, cats.adult.has(catId));
}

export function seriesEntries(session: XtreamSession, raw: unknown, cats: CategoryInfo): Entry[] {
  return readItems(raw).map((it) => seriesEntry(session, it, cats));
}

/** `seriesEntries`, built in slices. */
export function seriesEntriesSoon(session: XtreamSession, raw: unknown, cats: CategoryInfo, slice: EntrySlice): Promise<Entry[]> {
  return mapSoon(readItems(raw), (it) => seriesEntry(session, it, cats), slice);
}

function seriesEntry(session: XtreamSession, it: PanelItem, cats: CategoryInfo): Entry {
  const id = panelText(it.series_id);
  const name = panelText(it.name);
  const catId = panelText(it.category_id);
  const result: SearchResult = { key: 's' + id, type: 'series', name, label: cleanTitle(name), url: '', id, catId, series: it };
  const logo = resolvePanelAsset(session, it.cover);
  if (logo) result.logo = logo;
  const catName = cats.names.get(catId);
  if (catName !== undefined) result.catName = catName;
  return entry(result, cats.adult.has(catId));
}

function scan(list: readonly Entry[], q: string, skipAdult: boolean, max: number): SearchResult[] {
  const out: SearchResult[] = [];
  for (let i = 0; i < list.length && out.length < max; i++) {
    const e = list[i];
    if (skipAdult && e.adult) continue;
    if (e.n.includes(q)) out.push(e.result);
  }
  return out;
}

/**
 * The results for an already normalised query (see `searchQuery`). While parental control is on,
 * titles of adult-named categories and adult titles are skipped, unlocked or not.
 */
export function runSearch(index: SearchIndex, q: string, parentalOn: boolean, max = SEARCH_SECTION_MAX): SearchResults {
  if (q.length < SEARCH_MIN_CHARS) return { live: [], movies: [], series: [] };
  return {
    live: scan(index.live, q, parentalOn, max),
    movies: scan(index.movies, q, parentalOn, max),
    series: scan(index.series, q, parentalOn, max),
  };
}

/** The section names of the failed lists joined for the partial-results toast. */
export function failedSections(failed: readonly string[], t: (key: string) => string): string {
  return failed.map((k) => t(k)).join(', ');
}
