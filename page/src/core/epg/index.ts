export type { EpgEntry, NowAndNext, PanelListing } from './epg';
export { decodeEpgText, parseEpgListings, nowAndNext, formatClock, shortEpgFor, cachedShortEpg, catchupListings } from './epg';
