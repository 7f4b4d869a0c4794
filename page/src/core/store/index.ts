// Local stores of the page: local-storage backed stores and the key-value database of snapshots.

export { readLocal, writeLocal, removeLocal, readLocalJson, parseJsonText, isPlainObject } from './local';
export { persistedStore, type PersistedStore } from './persisted';
export { KV_OPEN_LIMIT_MS, kvGet, kvPut, kvDelete, kvKeysWithPrefix, kvDeleteWithPrefix } from './kv';
export {
  SNAPSHOT_PREFIX,
  SNAPSHOT_NAMES,
  SNAPSHOT_MAX_ITEMS,
  SNAPSHOT_MAX_AGE_MS,
  catalogueCacheKey,
  snapshotEligible,
  saveSnapshot,
  loadSnapshots,
  clearSnapshots,
  bindSnapshotCache,
  type CatalogueEntry,
  type SnapshotAccount,
  type SnapshotTarget,
} from './snapshots';
export {
  PREFS_KEY,
  PREF_VALUES,
  DEFAULT_PREFS,
  readPrefs,
  getPrefs,
  setPrefs,
  subscribePrefs,
  usePrefs,
  previewDelay,
  videoFit,
  subtitleSize,
  type PlaybackPrefs,
  type AspectMode,
  type SubScale,
  type StreamFormat,
  type AudioLang,
  type SubLang,
  type HomeStyle,
  type VodSort,
  type VideoFit,
} from './prefs';
export { FAV_LIVE_KEY, loadLiveFavourites, saveLiveFavourites } from './favourites';
export {
  RESUME_KEY,
  RESUME_LIMIT,
  readResumeList,
  getResumeList,
  saveResume,
  removeResume,
  findResume,
  countResume,
  clearResume,
  subscribeResume,
  useResumeList,
  type ResumeEntry,
  type ResumeKind,
} from './resume';
export {
  HIDDEN_GROUPS_KEY,
  readHiddenGroups,
  hiddenGroups,
  isGroupHidden,
  toggleGroupHidden,
  showAllGroups,
  hiddenGroupsVersion,
  subscribeHiddenGroups,
  useHiddenGroupsVersion,
} from './hiddenGroups';
export { sortCatalogue, latestAdded, filmSortKeys, seriesSortKeys, decimalValue, type SortKeys } from './catalogueSort';
export {
  GUIDE_URLS_KEY,
  readGuideUrls,
  userGuideUrls,
  addUserGuideUrl,
  removeUserGuideUrl,
  subscribeGuideUrls,
  useUserGuideUrls,
} from './guideUrls';
