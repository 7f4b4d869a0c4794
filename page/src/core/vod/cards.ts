// The cards of the film and series catalogues and the lists they are drawn from: which titles a
// category shows, in which order, and what each card says.

import { cleanTitle } from '../m3u/cleanTitle';
import type { ResumeEntry } from '../store/resume';
import { filmSortKeys, latestAdded, seriesSortKeys, sortCatalogue, type SortKeys } from '../store/catalogueSort';
import { resolvePanelAsset, type XtreamSession } from '../xtream';
import { isPlainRecord, panelText, ratingText, unescapePanelText, yearAtStart } from './text';

export type VodKind = 'movie' | 'series';

/** A film (`get_vod_streams`) or series (`get_series`) record as the panel sends it. */
export type PanelItem = Record<string, unknown>;

export const ALL_ID = 'all';
export const LATEST_ID = '__latest__';
export const CONTINUE_ID = '__continue__';
/** "Latest added" keeps this many titles. */
export const LATEST_COUNT = 100;

export interface VodCard {
  /** Stream or series id; "c" + the stored id for continue-watching cards. */
  id: string;
  /** The title as the panel (or the stored entry) names it. */
  titlu: string;
  /** The display title. */
  label: string;
  img?: string;
  an?: string;
  nota?: string;
  descriere?: string;
  catId: string;
  /** The panel's record (films and series). */
  item?: PanelItem;
  /** The stored entry (continue watching). */
  entry?: ResumeEntry;
}

export interface VodCategory {
  id: string;
  name: string;
}

export function sortKeysOf(kind: VodKind): (item: PanelItem) => SortKeys {
  return kind === 'movie' ? filmSortKeys : seriesSortKeys;
}

/** The panel's categories, cleaned: records with an id, first of each id kept. */
export function readCategories(raw: unknown): VodCategory[] {
  if (!Array.isArray(raw)) return [];
  const out: VodCategory[] = [];
  const seen = new Set<string>();
  for (const c of raw as unknown[]) {
    if (!isPlainRecord(c)) continue;
    const id = panelText(c.category_id);
    if (id === '' || seen.has(id)) continue;
    seen.add(id);
    out.push({ id, name: panelText(c.category_name) });
  }
  return out;
}

/** The records of a list answer (anything that is not a list reads as empty). */
export function readItems(raw: unknown): PanelItem[] {
  if (!Array.isArray(raw)) return [];
  return (raw as unknown[]).filter(isPlainRecord);
}

export function itemId(kind: VodKind, item: PanelItem): string {
  return panelText(kind === 'movie' ? item.stream_id : item.series_id);
}

export function itemName(item: PanelItem): string {
  return panelText(item.name);
}

/** The card of a film or series record; built once per record and session. */
export function itemCard(kind: VodKind, session: XtreamSession, item: PanelItem): VodCard {
  const titlu = itemName(item);
  const card: VodCard = { id: itemId(kind, item), titlu, label: cleanTitle(titlu), catId: panelText(item.category_id), item };
  const img = resolvePanelAsset(session, kind === 'movie' ? item.stream_icon : item.cover);
  if (img) card.img = img;
  const an = yearAtStart(item.releaseDate);
  if (an) card.an = an;
  const nota = ratingText(item.rating);
  if (nota) card.nota = nota;
  const plot = typeof item.plot === 'string' ? unescapePanelText(item.plot) : '';
  if (plot) card.descriere = plot;
  return card;
}

export function continueCard(entry: ResumeEntry): VodCard {
  const titlu = typeof entry.name === 'string' ? entry.name : '';
  const card: VodCard = { id: 'c' + String(entry.id), titlu, label: cleanTitle(titlu), catId: entry.catId ?? '', entry };
  if (entry.poster) card.img = entry.poster;
  return card;
}

/** The stored continue-watching entries of one catalogue's kind ("movie" or "episode"). */
export function continueEntries(kind: VodKind, entries: readonly ResumeEntry[]): ResumeEntry[] {
  const want = kind === 'movie' ? 'movie' : 'episode';
  return entries.filter((e) => e.kind === want);
}

/** Ids of the categories the parental lock closes right now. */
export function lockedCategoryIds(
  categories: readonly VodCategory[],
  isLocked: (name: string, id: string) => boolean,
): ReadonlySet<string> {
  const out = new Set<string>();
  for (const c of categories) if (isLocked(c.name, c.id)) out.add(c.id);
  return out;
}

/**
 * The titles one category shows: titles of locked categories removed; "latest added" the newest
 * 100 whatever the sort preference; any other list in the preferred order.
 */
export function catalogueItems(
  kind: VodKind,
  items: readonly PanelItem[],
  categoryId: string,
  sort: string,
  locked: ReadonlySet<string>,
): PanelItem[] {
  const open = locked.size === 0 ? items : items.filter((it) => !locked.has(panelText(it.category_id)));
  const keys = sortKeysOf(kind);
  if (categoryId === LATEST_ID) return latestAdded(open, keys, LATEST_COUNT);
  return sortCatalogue(open, sort, keys);
}

/** A card factory that builds each record's card once, so re-sorting costs no new cards. */
export function cardCache(kind: VodKind, session: XtreamSession): (item: PanelItem) => VodCard {
  const cards = new WeakMap<PanelItem, VodCard>();
  return (item) => {
    let c = cards.get(item);
    if (!c) {
      c = itemCard(kind, session, item);
      cards.set(item, c);
    }
    return c;
  };
}

/** The two upper-case letters a poster shows when it has no image. */
export function posterLetters(label: string): string {
  const letters = Array.from(label.replace(/[^\p{L}\p{N}]+/gu, ''));
  return letters.slice(0, 2).join('').toUpperCase();
}
