// Device identity, the vendor service API and the page's one device state.

export {
  DEVICE_ID_KEY,
  MAC_KEY,
  DEVICE_KEY_KEY,
  deviceId,
  deviceMac,
  deviceKey,
  applyServerIdentity,
  randomBelow,
  newDeviceId,
  newMac,
  newDeviceKey,
} from './identity';
export {
  normalisePlaylists,
  normaliseDeviceStatus,
  lineFromPlaylist,
  allowedHostFor,
  linesFromStatus,
  lineKey,
  isDemoUrl,
  isDemoLine,
  onlyDemoLines,
  chooseLine,
  type PlaylistRecord,
  type DeviceStatus,
  type Line,
} from './playlists';
export {
  serviceRequest,
  registerDevice,
  fetchDeviceStatus,
  fetchPairCode,
  fetchCredits,
  type ServiceEnvelope,
  type PairCode,
  type CreditsKind,
} from './service';
export {
  OFFLINE_KEY,
  CHOSEN_LINE_KEY,
  saveOfflineState,
  readOfflineState,
  offlineUsable,
  readChosenLineId,
  type OfflineState,
} from './offline';
export { maskPlaylistUrl, describeLine, publishDiagnostics, type LineDescription, type DeviceDiagnostics } from './diag';
export { pairingLink, pairingLinkLabel, nextPairCodeDelayMs, watchPairCode, usePairingLink, type PairingLinkView } from './pairing';
export {
  setAddListOpen,
  isAddListOpen,
  onAddListChange,
  registerRetryDelayMs,
  createDeviceStore,
  deviceStore,
  disposeDeviceState,
  useDeviceState,
  type DevicePhase,
  type DeviceStateFields,
  type DeviceState,
  type DeviceStore,
  type DeviceStoreOptions,
} from './state';
