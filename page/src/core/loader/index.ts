export {
  LoaderUnavailable,
  loaderAvailable,
  loadPanelAnswer,
  channelsOfHeldList,
  loadM3uEntries,
  loadM3uChannelList,
} from './client';
export type { PanelOutcome } from './client';
