export { parseM3u, parseM3uHeader } from './parse';
export type { M3uEntry, M3uHeader } from './parse';
export { cleanTitle } from './cleanTitle';
export { m3uChannels, xtreamChannels, xtreamChannelsSoon, loadM3uList, loadM3uChannels } from './model';
export type { LiveChannel, XtreamLiveStream, M3uChannelList } from './model';
export { m3uCatchupUrl, fillCatchupTemplate, readCatchup } from './catchup';
export type { M3uCatchup } from './catchup';
