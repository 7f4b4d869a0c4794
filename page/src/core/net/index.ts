export {
  APP_VERSION,
  APP_PROTOCOL,
  APP_BUILD,
  PRODUCT_NAME,
  SERVICE_BASE_URL,
  SERVICE_TIMEOUT_MS,
  SERVICE_SHORT_TIMEOUT_MS,
  STATUS_POLL_FAST_MS,
  STATUS_POLL_SLOW_MS,
  REGISTER_BACKOFF_START_MS,
  REGISTER_BACKOFF_MAX_MS,
  DEMO_FAST_POLL_WINDOW_MS,
  OFFLINE_STATE_MAX_AGE_MS,
  PANEL_TIMEOUT_MS,
  PANEL_RETRY_PAUSE_MS,
  M3U_TIMEOUT_MS,
  CATALOGUE_FRESH_MS,
  SNAPSHOT_MAX_AGE_MS,
  KV_OPEN_TIMEOUT_MS,
  HEALTH_PROBE_TIMEOUT_MS,
  HEALTH_PROBE_RETRY_MS,
  GUARDED_FETCH_TIMEOUT_MS,
  BUILD_LABEL,
} from './constants';
export { isSafeRemoteUrl, isPrivateHost, parseLegacyIpv4, isPrivateIpv4, isPrivateIpv6, allowedHostName } from './guard';
export { remoteImageSrc } from './images';
export {
  fetchBaseUrl,
  bridgeAvailable,
  logToHost,
  setAllowedHost,
  bridgedFetch,
  guardedFetch,
  bridgedUrl,
  logBridgeFailure,
  checkRemoteUrl,
} from './fetch';
export { platformId, deviceModelName, userAgent } from '../../platform/detect';
export type { PlatformId, DeviceModelName } from '../../platform/detect';
