export type { XtreamSession } from './session';
export {
  parseXtreamUrl,
  panelHostName,
  isTokenAccount,
  liveExtension,
  catchupExtension,
  liveUrl,
  liveUrlBuilder,
  liveUrlParts,
  movieUrl,
  episodeUrl,
  timeshiftUrl,
  resolvePanelAsset,
  playerApiUrl,
  xmltvUrl,
} from './session';
export { PanelError, isPanelError, panelErrorKey, maskCredentials } from './errors';
export type { PanelErrorCause, PanelErrorKey } from './errors';
export { repairPanelJson } from './json';
export { deepField } from './deepField';
export { panelApi, panelRequest } from './api';
export type { PanelApi } from './api';
export { readAccountInfo, fetchAccountInfo, type AccountInfo } from './account';
export {
  cachedCatalogue,
  catalogueVersion,
  subscribeCatalogueVersion,
  peekCatalogueEntry,
  prefetchLine,
  clearCatalogueCache,
  cancelQueuedEpg,
  isEpgCancelled,
  EpgCancelledError,
} from './cache';
