// Product constants and the app-wide timing values, kept in one place so that the parts of the
// interface that share a limit cannot drift apart.
import { settings } from '../../platform/settings';

// Both come from the build: the repository's VERSION file and the commit the page was built from.
declare const __OVZ_VERSION__: string;
declare const __OVZ_BUILD_STAMP__: string;

export const APP_VERSION = __OVZ_VERSION__;
export const APP_PROTOCOL = 1;
export const APP_BUILD = __OVZ_BUILD_STAMP__;
export const PRODUCT_NAME = 'Orvenza Player Plus';

/**
 * Absolute base URL of the vendor service, ending in "/". The host injects its run-time settings
 * before any page script runs, so reading them once at module load sees the values in force.
 */
export const SERVICE_BASE_URL: string = settings().SERVICE_BASE_URL;

/** Timing constants (milliseconds unless named otherwise). */
export const SERVICE_TIMEOUT_MS = 12000;
export const SERVICE_SHORT_TIMEOUT_MS = 8000;
export const STATUS_POLL_FAST_MS = 5000;
export const STATUS_POLL_SLOW_MS = 60000;
export const REGISTER_BACKOFF_START_MS = 5000;
export const REGISTER_BACKOFF_MAX_MS = 60000;
export const DEMO_FAST_POLL_WINDOW_MS = 10 * 60 * 1000;
export const OFFLINE_STATE_MAX_AGE_MS = 72 * 60 * 60 * 1000;
export const PANEL_TIMEOUT_MS = 12000;
export const PANEL_RETRY_PAUSE_MS = 500;
export const M3U_TIMEOUT_MS = 15000;
export const CATALOGUE_FRESH_MS = 10 * 60 * 1000;
export const SNAPSHOT_MAX_AGE_MS = 24 * 60 * 60 * 1000;
export const KV_OPEN_TIMEOUT_MS = 3000;
export const HEALTH_PROBE_TIMEOUT_MS = 3000;
export const HEALTH_PROBE_RETRY_MS = 3000;

/** The default timeout of `guardedFetch`. */
export const GUARDED_FETCH_TIMEOUT_MS = 12000;

/** The text the boot sequence publishes as `window.__BUILD__` and in its console line. */
export const BUILD_LABEL = APP_VERSION + ' · ' + APP_BUILD;
