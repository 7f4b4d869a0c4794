// The home screen's entries and the few rules about them that every style shares.

import type { TextKey } from '../../i18n';
import type { IconName } from '../Icon';
import type { ScreenId, SettingsSection } from '../routes';

export type HomeStyleName = 'cards' | 'classic' | 'tint';

export type EntryId =
  | 'live'
  | 'movies'
  | 'series'
  | 'catchup'
  | 'playlists'
  | 'favorites'
  | 'epg'
  | 'account'
  | 'settings'
  | 'search'
  | 'reload'
  | 'contact'
  | 'recordings';

export interface HomeEntry {
  id: EntryId;
  label: TextKey;
  icon: IconName;
  /** where it leads; null for the reload action */
  route: ScreenId | null;
  section?: SettingsSection;
  /** films, series, the guide and catch-up come from an Xtream panel only */
  xtreamOnly: boolean;
  /** cards-style subtitle of the three big cards */
  subtitle?: TextKey;
  /** colour of the cards and of the tint style */
  tint?: string;
  /** only where the desktop host offers it (recordings); left out elsewhere */
  hostOnly?: boolean;
}

const E = (e: HomeEntry): HomeEntry => e;

export const ENTRIES: Readonly<Record<EntryId, HomeEntry>> = {
  live: E({ id: 'live', label: 'tile_live', icon: 'live', route: 'live', xtreamOnly: false, subtitle: 'subtitle_live', tint: '#34d399' }),
  movies: E({
    id: 'movies',
    label: 'tile_movies',
    icon: 'movie',
    route: 'movies',
    xtreamOnly: true,
    subtitle: 'subtitle_movies',
    tint: '#fbbf24',
  }),
  series: E({
    id: 'series',
    label: 'tile_series',
    icon: 'series',
    route: 'series',
    xtreamOnly: true,
    subtitle: 'subtitle_series',
    tint: '#a78bfa',
  }),
  catchup: E({ id: 'catchup', label: 'tile_catchup', icon: 'catchup', route: 'catchup', xtreamOnly: true, tint: '#22d3ee' }),
  playlists: E({
    id: 'playlists',
    label: 'tile_playlists',
    icon: 'playlist',
    route: 'settings',
    section: 'playlists',
    xtreamOnly: false,
    tint: '#60a5fa',
  }),
  favorites: E({ id: 'favorites', label: 'tile_favorites', icon: 'fav', route: 'favorites', xtreamOnly: false, tint: '#f472b6' }),
  epg: E({ id: 'epg', label: 'tile_epg', icon: 'epg', route: 'epg', xtreamOnly: false }),
  account: E({ id: 'account', label: 'tile_account', icon: 'account', route: 'account', xtreamOnly: false }),
  settings: E({ id: 'settings', label: 'tile_settings', icon: 'settings', route: 'settings', section: 'player', xtreamOnly: false }),
  search: E({ id: 'search', label: 'tile_search', icon: 'search', route: 'search', xtreamOnly: false }),
  reload: E({ id: 'reload', label: 'tile_reload', icon: 'refresh', route: null, xtreamOnly: false }),
  recordings: E({ id: 'recordings', label: 'tile_recordings', icon: 'record', route: 'recordings', xtreamOnly: false, hostOnly: true }),
  contact: E({ id: 'contact', label: 'tile_contact', icon: 'contact', route: 'settings', section: 'contact', xtreamOnly: false }),
};

/** Cards style: the three cards, then the icon buttons of the top bar in their order. */
export const CARDS: readonly EntryId[] = ['live', 'movies', 'series'];
export const CARD_BUTTONS: readonly EntryId[] = [
  'favorites',
  'catchup',
  'playlists',
  'recordings',
  'search',
  'settings',
  'reload',
  'epg',
  'account',
];

/** Classic and tint styles: two rows of big tiles at the left, a column of row tiles at the right. */
export const BIG_TILES: readonly EntryId[] = ['live', 'movies', 'series', 'catchup', 'playlists', 'favorites'];
export const ROW_TILES: readonly EntryId[] = ['epg', 'recordings', 'account', 'settings', 'search', 'reload', 'contact'];

/** The entries of a place that exist here: the host-only ones only where the host offers them. */
export function shownEntries(ids: readonly EntryId[], hostOffers: (id: EntryId) => boolean): EntryId[] {
  return ids.filter((id) => !ENTRIES[id].hostOnly || hostOffers(id));
}

export type EntryPlace = 'card' | 'button' | 'big' | 'row';

/** How an entry behaves on the current line. */
export interface EntryAvailability {
  /** dimmed, marked aria-disabled, ignores the pointer */
  dimmed: boolean;
  /** the navigator may focus it */
  navigable: boolean;
  /** choosing it does something */
  acts: boolean;
}

/**
 * On an M3U line the panel-only entries are dimmed and out of the navigator's reach. The guide is
 * not one of them: a plain list shows its XMLTV guides there (or says it has none).
 */
export function entryAvailability(id: EntryId, _place: EntryPlace, isXtream: boolean): EntryAvailability {
  if (isXtream || !ENTRIES[id].xtreamOnly) return { dimmed: false, navigable: true, acts: true };
  return { dimmed: true, navigable: false, acts: false };
}

/** The first focus: the remembered card in the cards style (Live TV off Xtream), Live TV elsewhere. */
export function firstEntry(style: HomeStyleName, remembered: EntryId, isXtream: boolean): EntryId {
  if (style !== 'cards') return 'live';
  return entryAvailability(remembered, 'card', isXtream).navigable ? remembered : 'live';
}

/** A pair code printed in groups of four, as it is easier to copy by eye. */
export function groupPairCode(code: string): string {
  return (code.match(/.{1,4}/g) ?? []).join(' ');
}
