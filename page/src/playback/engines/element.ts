// What the three page engines share: the video element itself answers position, seek and pause.

import { elementPosition } from '../stats';
import type { PlaybackPosition } from '../types';

export function startElement(video: HTMLVideoElement): void {
  try {
    const p = video.play() as Promise<void> | undefined;
    // Autoplay refusals and aborted loads are not errors of the stream.
    if (p && typeof p.then === 'function') p.then(undefined, () => undefined);
  } catch {
    // Same.
  }
}

export interface ElementControls {
  position(): PlaybackPosition;
  seek(seconds: number, absolute: boolean): void;
  togglePause(): void;
  setPaused(paused: boolean): void;
  paused(): boolean;
}

export function elementControls(video: HTMLVideoElement): ElementControls {
  return {
    position: () => elementPosition(video),
    seek(seconds, absolute) {
      if (!Number.isFinite(seconds)) return;
      try {
        const target = absolute ? seconds : video.currentTime + seconds;
        video.currentTime = Math.max(0, target);
      } catch {
        // Seeking a live stream without a seekable range throws on some engines.
      }
    },
    togglePause() {
      if (video.paused) startElement(video);
      else video.pause();
    },
    setPaused(paused) {
      if (paused) video.pause();
      else startElement(video);
    },
    paused: () => video.paused,
  };
}
