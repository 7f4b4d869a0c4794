// The route vocabulary of the main application and the two small rules of the router: where it
// starts and which home tile gets the first focus when the user comes back.

import type { ComponentType } from 'react';
import type { DeviceState } from '../core/device';

export type ScreenId =
  'home' | 'addlist' | 'live' | 'favorites' | 'movies' | 'series' | 'catchup' | 'epg' | 'search' | 'account' | 'settings' | 'recordings';

export const SCREEN_IDS: readonly ScreenId[] = [
  'home',
  'addlist',
  'live',
  'favorites',
  'movies',
  'series',
  'catchup',
  'epg',
  'search',
  'account',
  'settings',
  'recordings',
];

export type SettingsSection = 'general' | 'player' | 'playlists' | 'contact' | (string & {});

/** The home tiles whose last use decides the cards-style home screen's first focus. */
export type HomeTile = 'live' | 'movies' | 'series';

/** What every routed screen receives; each takes what it needs. */
export interface ScreenProps {
  device: DeviceState;
  /** The current line is an Xtream account (films, series, guide and catch-up need one). */
  isXtream: boolean;
  /** Section the settings screen opens on ("general" unless a tile chose another). */
  section: SettingsSection;
  /** Home tile to focus first. */
  firstTile: HomeTile;
  open(id: ScreenId, section?: SettingsSection): void;
  /** Every screen's Back leads here. */
  goHome(): void;
}

export interface GateProps {
  device: DeviceState;
}

export type ScreenMap = Record<ScreenId, ComponentType<ScreenProps> | null>;

/** The first route: the add-a-playlist screen only on the router's first appearance with only demo lines. */
export function initialRoute(firstAppearance: boolean, onlyDemo: boolean): ScreenId {
  return firstAppearance && onlyDemo ? 'addlist' : 'home';
}

export function tileAfterOpening(id: ScreenId): HomeTile {
  return id === 'movies' || id === 'series' ? id : 'live';
}
