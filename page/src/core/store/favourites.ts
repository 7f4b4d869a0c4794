import { readLocalJson, writeLocal } from './local';

// Live favourites: one set of channel ids for every line (channel ids already carry their line's
// identity). Read whenever the live browser opens, written back whole after every toggle.

export const FAV_LIVE_KEY = 'fav_live';

export function loadLiveFavourites(): Set<string> {
  const raw = readLocalJson(FAV_LIVE_KEY);
  const ids = new Set<string>();
  if (!Array.isArray(raw)) return ids;
  for (const v of raw) {
    if (typeof v === 'string') ids.add(v);
    else if (typeof v === 'number' && Number.isFinite(v)) ids.add(String(v));
  }
  return ids;
}

/** Stores the set as a JSON array in insertion order. */
export function saveLiveFavourites(ids: ReadonlySet<string>): void {
  writeLocal(FAV_LIVE_KEY, JSON.stringify([...ids]));
}
