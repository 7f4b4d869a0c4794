// The one handle the player screen drives, whatever engine plays the stream underneath.

/** Result of the engine choice for a URL on this platform. */
export type EngineName = 'nativ' | 'mpv' | 'mpegts' | 'hls';

/** Picture format preference ("cover" from older stores is read as "zoom"). */
export type PictureFormat = 'fit' | 'fill' | 'zoom';

/** Published state of the stall tracker (television platforms only). */
export type StallState = 'merge' | 'asteapta' | 'mort';

export interface PlaybackStats {
  resolution: string;
  bitrate: string;
  net: string;
}

export interface PlaybackPosition {
  /** Seconds. */
  position: number;
  /** Seconds; 0 when unknown or live. */
  duration: number;
}

export interface PlayerHandle {
  kind: 'native' | 'hls' | 'avplay';
  stats(): PlaybackStats;
  position(): PlaybackPosition;
  /** Absolute: move to `seconds`; otherwise move by `seconds`. */
  seek(seconds: number, absolute: boolean): void;
  togglePause(): void;
  setPaused(paused: boolean): void;
  paused(): boolean;
  /** Video-element engine only: switch the source without a new handle. */
  swap?(url: string): void;
  /** Samsung player only: free and regain the decoder while the page is hidden. */
  suspend?(): void;
  restore?(): void;
  /** Samsung player only: its own audio and subtitle tracks (the video element carries none). */
  listTracks?(): TrackInfo[];
  selectTrack?(type: 'AUDIO' | 'TEXT', index: number): void;
  /** Samsung player only: the picture format, applied to the playing item at once. */
  setPictureFormat?(format: PictureFormat): void;
  destroy(): void;
}

/** One entry of a track list read from the video element (or the Samsung player). */
export interface TrackInfo {
  index: number;
  type: 'AUDIO' | 'TEXT';
  language: string;
  label: string;
  activa: boolean;
}

export type PlaybackErrorCallback = (text: string) => void;
