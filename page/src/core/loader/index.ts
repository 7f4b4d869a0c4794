export { LoaderUnavailable, loaderAvailable, loadPanelAnswer, channelsOfHeldList, loadM3uEntries, loadM3uChannelList } from './client';
export type { PanelOutcome } from './client';
export { afterPaint, frameSlices, FRAME_BUDGET_MS } from './pace';
export type { Slice } from './pace';
