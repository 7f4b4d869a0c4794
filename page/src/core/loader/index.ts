export {
  LoaderUnavailable,
  loaderAvailable,
  loadPanelAnswer,
  channelsOfHeldList,
  loadM3uEntries,
  loadM3uChannelList,
  loadGuide,
  guideRows,
} from './client';
export type { PanelOutcome, GuideOutcome, GuideLoadOptions } from './client';
export type { GuideRows, GuideListChannel } from './messages';
export { afterPaint, frameSlices, FRAME_BUDGET_MS } from './pace';
export type { Slice } from './pace';
