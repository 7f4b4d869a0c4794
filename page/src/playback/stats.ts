// Display texts of the statistics line.

import type { PlaybackPosition, PlaybackStats } from './types';

export const EMPTY_STATS: PlaybackStats = { resolution: '', bitrate: '', net: '' };

export function resolutionText(width: number | undefined, height: number | undefined): string {
  return width && height && width > 0 && height > 0 ? `${Math.round(width)}x${Math.round(height)}` : '';
}

/** Bits per second: "4.2 Mbps" from one megabit up, "850 Kbps" below, nothing for 0 or unknown. */
export function bitrateText(bitsPerSecond: number | undefined): string {
  const b = Number(bitsPerSecond);
  if (!Number.isFinite(b) || b <= 0) return '';
  if (b >= 1_000_000) return (b / 1_000_000).toFixed(1) + ' Mbps';
  return Math.round(b / 1000) + ' Kbps';
}

/** A bandwidth estimate in bits per second as "12.3 Mb/s". */
export function bandwidthText(bitsPerSecond: number | undefined): string {
  const b = Number(bitsPerSecond);
  if (!Number.isFinite(b) || b <= 0) return '';
  return (b / 1_000_000).toFixed(1) + ' Mb/s';
}

export function elementPosition(video: HTMLVideoElement): PlaybackPosition {
  const position = Number.isFinite(video.currentTime) ? video.currentTime : 0;
  const d = video.duration;
  return { position, duration: Number.isFinite(d) && d > 0 ? d : 0 };
}
