import type { VodSort } from './prefs';

// Orders of the film and series catalogues. Every comparison works on sort keys taken once per
// item (decorate, stable sort, undecorate), so lists of tens of thousands of titles sort quickly
// and equal keys keep the panel's order.

export interface SortKeys {
  /** the title, "" when missing */
  nume: string;
  /** the panel's id (`stream_id` or `series_id`) */
  id: unknown;
  /** when it was added (`added` or `last_modified`) */
  adaugat: unknown;
  /** the panel's rating */
  nota: unknown;
}

type Item = Record<string, unknown>;

export function filmSortKeys(film: Item): SortKeys {
  return {
    nume: typeof film.name === 'string' ? film.name : '',
    id: film.stream_id,
    adaugat: film.added,
    nota: film.rating,
  };
}

export function seriesSortKeys(series: Item): SortKeys {
  return {
    nume: typeof series.name === 'string' ? series.name : '',
    id: series.series_id,
    adaugat: series.last_modified,
    nota: series.rating,
  };
}

const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?$/;

/** A panel value read as a decimal number; NaN when it is not one (panels send numbers as text). */
export function decimalValue(v: unknown): number {
  if (typeof v === 'number') return Number.isFinite(v) ? v : NaN;
  if (typeof v !== 'string') return NaN;
  const t = v.trim();
  return DECIMAL.test(t) ? Number(t) : NaN;
}

// Plain code-unit order, deliberately not locale order: "Zeta" sorts before "alpha" only after
// lower-casing, and accented initials come after every plain Latin letter.
function byCodes(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** Numbers descending; anything that is not a number ranks below every number. */
function numberDesc(a: number, b: number): number {
  const an = Number.isNaN(a);
  const bn = Number.isNaN(b);
  if (an || bn) return an === bn ? 0 : an ? 1 : -1;
  return b - a;
}

interface Decorated<T> {
  item: T;
  name: string;
  id: number;
  added: number;
  rating: number;
}

export function sortCatalogue<T>(list: readonly T[], sort: VodSort | string, keys: (item: T) => SortKeys): T[] {
  if (sort !== 'az' && sort !== 'za' && sort !== 'latest' && sort !== 'rating') return [...list];
  const rows: Decorated<T>[] = list.map((item) => {
    const k = keys(item);
    return {
      item,
      name: (typeof k.nume === 'string' ? k.nume : '').toLowerCase(),
      id: decimalValue(k.id),
      added: decimalValue(k.adaugat),
      rating: decimalValue(k.nota),
    };
  });
  let compare: (a: Decorated<T>, b: Decorated<T>) => number;
  switch (sort) {
    case 'az':
      compare = (a, b) => byCodes(a.name, b.name);
      break;
    case 'za':
      compare = (a, b) => byCodes(b.name, a.name);
      break;
    case 'latest':
      compare = (a, b) => numberDesc(a.added, b.added) || numberDesc(a.id, b.id);
      break;
    case 'rating':
      compare = (a, b) => numberDesc(a.rating, b.rating);
      break;
  }
  return rows.sort(compare).map((r) => r.item);
}

/** The most recently added titles, newest first (the "Latest added" category). */
export function latestAdded<T>(list: readonly T[], keys: (item: T) => SortKeys, count = 100): T[] {
  return sortCatalogue(list, 'latest', keys).slice(0, count);
}
