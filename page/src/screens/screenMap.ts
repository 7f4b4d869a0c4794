// Which component draws each route. A route whose screen is not written yet maps to null and the
// router shows a bare placeholder with a way back, so the shell can be driven end to end early.

import type { ComponentType } from 'react';
import { AccountScreen } from './account/AccountScreen';
import { AddList } from './AddList';
import { CatchupBrowser } from './catchup/CatchupBrowser';
import { ControlsBar } from './controls/ControlsBar';
import { DeviceGate } from './DeviceGate';
import { EpgGuide } from './epg/EpgGuide';
import { Home } from './home/Home';
import { OsdPage } from './osd/OsdPage';
import { FavouritesBrowser, LiveBrowser } from './live/LiveBrowser';
import { RecordingsScreen } from './recordings/RecordingsScreen';
import { SearchScreen } from './search/SearchScreen';
import { SettingsScreen } from './settings/SettingsScreen';
import { MoviesScreen, SeriesScreen } from './vod/VodCatalogue';
import type { GateProps, ScreenMap } from './routes';

export const SCREEN_MAP: ScreenMap = {
  home: Home,
  addlist: AddList,
  live: LiveBrowser,
  favorites: FavouritesBrowser,
  movies: MoviesScreen,
  series: SeriesScreen,
  catchup: CatchupBrowser,
  epg: EpgGuide,
  search: SearchScreen,
  account: AccountScreen,
  settings: SettingsScreen,
  recordings: RecordingsScreen,
};

/** The device gate shown until a line is ready. */
export const DEVICE_GATE: ComponentType<GateProps> = DeviceGate;

/** The controls-bar and OSD-mirror pages of the two floating windows. */
export const CONTROLS_PAGE: ComponentType | null = ControlsBar;
export const OSD_PAGE: ComponentType | null = OsdPage;
