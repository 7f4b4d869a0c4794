// Picture formats: how the video fills the area the player gives it.

import type { PictureFormat } from './types';

const SD_HEIGHTS = new Set([576, 480]);
const SD_WIDTHS = new Set([720, 704, 544, 528, 480, 352]);

/**
 * Standard-definition broadcast frames whose pixels are not square: the stored frame size says
 * nothing about the real shape (4:3 or 16:9), so they are always stretched to the area.
 */
export function isSdAnamorphic(width: number, height: number): boolean {
  return SD_HEIGHTS.has(height) && SD_WIDTHS.has(width);
}

/** "cover" is the older name of "zoom"; anything unknown is "fit". */
export function normalisePictureFormat(format: string | undefined | null): PictureFormat {
  if (format === 'cover' || format === 'zoom') return 'zoom';
  if (format === 'fill') return 'fill';
  return 'fit';
}

export interface PictureTransform {
  /** The format actually applied (SD anamorphic video is always "fill"). */
  format: PictureFormat;
  objectFit: 'contain' | 'cover';
  scaleX: number;
  scaleY: number;
}

/**
 * The pure rule: the format for a video of the given size in an area of the given size. "fill"
 * keeps the picture contained and stretches the element along the axis where bars would show.
 */
export function pictureTransform(
  format: PictureFormat | 'cover',
  videoWidth: number,
  videoHeight: number,
  areaWidth: number,
  areaHeight: number,
): PictureTransform {
  let f = normalisePictureFormat(format);
  if (isSdAnamorphic(videoWidth, videoHeight)) f = 'fill';
  if (f === 'zoom') return { format: f, objectFit: 'cover', scaleX: 1, scaleY: 1 };
  if (f === 'fit') return { format: f, objectFit: 'contain', scaleX: 1, scaleY: 1 };
  if (!(videoWidth > 0 && videoHeight > 0 && areaWidth > 0 && areaHeight > 0)) {
    return { format: f, objectFit: 'contain', scaleX: 1, scaleY: 1 };
  }
  const s = areaWidth / areaHeight / (videoWidth / videoHeight);
  if (s > 1.001) return { format: f, objectFit: 'contain', scaleX: s, scaleY: 1 };
  if (s < 0.999) return { format: f, objectFit: 'contain', scaleX: 1, scaleY: 1 / s };
  return { format: f, objectFit: 'contain', scaleX: 1, scaleY: 1 };
}

/** Applies a transform to a video element's style. */
export function applyPictureTransform(video: HTMLVideoElement, t: PictureTransform): void {
  video.style.objectFit = t.objectFit;
  video.style.transform = t.scaleX !== 1 || t.scaleY !== 1 ? `scale(${t.scaleX}, ${t.scaleY})` : '';
}
