import { useSyncExternalStore } from 'react';
import { isPlainObject, parseJsonText } from './local';
import { persistedStore } from './persisted';

// Playback and display preferences under "playback_prefs". Every field is checked against its
// list of allowed values on reading; anything else, a missing key or corrupt JSON gives the default.
// The value lists double as the cycling orders of the settings screen.

export const PREF_VALUES = {
  aspect: ['fit', 'fill', 'zoom'],
  subScale: ['small', 'normal', 'large'],
  streamFormat: ['auto', 'ts', 'm3u8'],
  audioLang: ['auto', 'ron', 'eng', 'spa', 'fra', 'deu', 'ita', 'tur', 'ara'],
  subLang: ['off', 'auto', 'ron', 'eng', 'spa', 'fra', 'deu', 'ita', 'tur', 'ara'],
  homeStyle: ['classic', 'tint', 'cards'],
  vodSort: ['default', 'az', 'za', 'latest', 'rating'],
} as const;

export type AspectMode = (typeof PREF_VALUES.aspect)[number];
export type SubScale = (typeof PREF_VALUES.subScale)[number];
export type StreamFormat = (typeof PREF_VALUES.streamFormat)[number];
export type AudioLang = (typeof PREF_VALUES.audioLang)[number];
export type SubLang = (typeof PREF_VALUES.subLang)[number];
export type HomeStyle = (typeof PREF_VALUES.homeStyle)[number];
export type VodSort = (typeof PREF_VALUES.vodSort)[number];

export interface PlaybackPrefs {
  aspect: AspectMode;
  subScale: SubScale;
  streamFormat: StreamFormat;
  audioLang: AudioLang;
  subLang: SubLang;
  previewRapid: boolean;
  homeStyle: HomeStyle;
  homeStylePick: boolean;
  vodSort: VodSort;
}

export const PREFS_KEY = 'playback_prefs';

export const DEFAULT_PREFS: Readonly<PlaybackPrefs> = Object.freeze({
  aspect: 'fit',
  subScale: 'normal',
  streamFormat: 'auto',
  audioLang: 'auto',
  subLang: 'off',
  previewRapid: true,
  homeStyle: 'cards',
  homeStylePick: false,
  vodSort: 'default',
});

function pick<T extends string>(allowed: readonly T[], v: unknown, fallback: T): T {
  return typeof v === 'string' && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
}

/** Validates stored preferences field by field; exported for the other windows' readers and tests. */
export function readPrefs(raw: unknown): PlaybackPrefs {
  const o = isPlainObject(raw) ? raw : {};
  const d = DEFAULT_PREFS;
  const homeStylePick = o.homeStylePick === true;
  return {
    aspect: pick(PREF_VALUES.aspect, o.aspect, d.aspect),
    subScale: pick(PREF_VALUES.subScale, o.subScale, d.subScale),
    streamFormat: pick(PREF_VALUES.streamFormat, o.streamFormat, d.streamFormat),
    audioLang: pick(PREF_VALUES.audioLang, o.audioLang, d.audioLang),
    subLang: pick(PREF_VALUES.subLang, o.subLang, d.subLang),
    previewRapid: typeof o.previewRapid === 'boolean' ? o.previewRapid : d.previewRapid,
    // A stored style counts only when the user chose it; older builds wrote a style of their own.
    homeStyle: homeStylePick ? pick(PREF_VALUES.homeStyle, o.homeStyle, d.homeStyle) : d.homeStyle,
    homeStylePick,
    vodSort: pick(PREF_VALUES.vodSort, o.vodSort, d.vodSort),
  };
}

const store = persistedStore<PlaybackPrefs>(PREFS_KEY, (text) => readPrefs(parseJsonText(text)));

export function getPrefs(): PlaybackPrefs {
  return store.get();
}

/**
 * Merges a partial change into the preferences, stores the whole object and tells the screens.
 * A new home style always counts as the user's own choice.
 */
export function setPrefs(change: Partial<PlaybackPrefs>): void {
  const next: PlaybackPrefs = { ...store.get(), ...change };
  if (change.homeStyle !== undefined && change.homeStylePick === undefined) next.homeStylePick = true;
  store.set(next);
}

export function subscribePrefs(listener: () => void): () => void {
  return store.subscribe(listener);
}

/** The current preferences; the calling component redraws when they change. */
export function usePrefs(): PlaybackPrefs {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

/** How long the live browser waits after the focus settles before it loads programme data. */
export function previewDelay(previewRapid: boolean = getPrefs().previewRapid): number {
  return previewRapid ? 350 : 700;
}

export type VideoFit = 'fill' | 'cover' | 'contain';

const SD_HEIGHTS = new Set([576, 480]);
const SD_ANAMORPHIC_WIDTHS = new Set([720, 704, 544, 528, 480, 352]);

/**
 * The fitting mode of the video element. Standard-definition broadcast frames are stored
 * anamorphic (non-square pixels), so they are stretched to the screen whatever the preference.
 */
export function videoFit(aspect: AspectMode, width: number, height: number): VideoFit {
  if (SD_HEIGHTS.has(height) && SD_ANAMORPHIC_WIDTHS.has(width)) return 'fill';
  if (aspect === 'fill') return 'fill';
  if (aspect === 'zoom') return 'cover';
  return 'contain';
}

const SUBTITLE_VH: Record<SubScale, number> = { small: 2.6, normal: 3.6, large: 5.2 };

/** Subtitle cue font size as a CSS length in viewport-height units ("3.6vh"). */
export function subtitleSize(subScale: SubScale = getPrefs().subScale): string {
  return `${SUBTITLE_VH[subScale] ?? SUBTITLE_VH.normal}vh`;
}
