export type {
  EngineName,
  PictureFormat,
  StallState,
  PlaybackStats,
  PlaybackPosition,
  PlayerHandle,
  TrackInfo,
  PlaybackErrorCallback,
} from './types';
export { choosePlaybackEngine, resolvePlayback, detectCapabilities } from './choose';
export type { EngineCapabilities, EngineChoice } from './choose';
export { isHlsLike, isTsLike, isAppleWebKit, liveTsAsHls, streamKind } from './urls';
export { pictureTransform, applyPictureTransform, isSdAnamorphic, normalisePictureFormat } from './picture';
export type { PictureTransform } from './picture';
export { normaliseLanguage, languageLabel, listVideoTracks, selectVideoTrack, applyTrackPreferences } from './tracks';
export {
  attachVideoSurface,
  detachVideoSurface,
  playOnSurface,
  stopSurface,
  restartSurface,
  currentSurfaceUrl,
  currentSurfaceHandle,
  surfaceVideo,
  setSurfaceAspect,
  onStallState,
} from './surface';
export { createSamsungPlayer } from './samsung';
export { STALL_THRESHOLDS, stallStateAt } from './stall';
export { BLOCKED_STREAM_TEXT } from './engines/create';
export { bitrateText, bandwidthText, resolutionText } from './stats';
