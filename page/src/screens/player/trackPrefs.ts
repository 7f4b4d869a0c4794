// The audio and subtitle preferences applied to a track list that the page does not read from the
// video element (the Samsung player lists its own tracks). Same rules as for the video element:
// a preferred language that is missing changes nothing.

import type { TrackInfo } from '../../playback/types';

export interface TrackChoice {
  type: 'AUDIO' | 'TEXT';
  index: number;
}

export function preferredTrackChoices(tracks: readonly TrackInfo[], audioLang: string, subLang: string): TrackChoice[] {
  const out: TrackChoice[] = [];
  const audio = tracks.filter((t) => t.type === 'AUDIO');
  const text = tracks.filter((t) => t.type === 'TEXT');
  if (audioLang !== 'auto') {
    const hit = audio.find((t) => t.language === audioLang);
    if (hit && !hit.activa) out.push({ type: 'AUDIO', index: hit.index });
  }
  if (!text.length) return out;
  if (subLang === 'off') out.push({ type: 'TEXT', index: -1 });
  else if (subLang !== 'auto') {
    const hit = text.find((t) => t.language === subLang);
    if (hit && !hit.activa) out.push({ type: 'TEXT', index: hit.index });
  }
  return out;
}
