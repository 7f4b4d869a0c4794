// The bridge script the desktop host injects into every web view before the page's own scripts
// (built on its own by scripts/build-bridge.mjs). The host writes the availability flag of native
// playback in place of `__MPV_DISPONIBIL__` before injecting it.

import { installBridge, type PageApi } from './install';

declare const __MPV_DISPONIBIL__: boolean;

const host = (globalThis as unknown as { __OVZ__?: PageApi }).__OVZ__;
if (host && typeof host.invoke === 'function') installBridge(host, __MPV_DISPONIBIL__ === true);
