export {
  GUIDE_ANSWER_MS,
  GUIDE_TRANSFER_MS,
  GUIDE_FRESH_MS,
  ensureLineGuide,
  lineGuide,
  useLineGuide,
  hasGuide,
  guideEntries,
  guideEntriesFor,
  requestGuideEntries,
  subscribeLineGuides,
  lineGuidesVersion,
  forgetLineGuides,
} from './lineGuide';
export type { GuideSourceInput, GuideSourceStatus, LineGuideView } from './lineGuide';
