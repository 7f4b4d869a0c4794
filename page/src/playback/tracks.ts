// Audio and subtitle tracks of the video element, and the language names shown for them.

import type { TrackInfo } from './types';

const TWO_TO_THREE: Record<string, string> = {
  ro: 'ron',
  en: 'eng',
  es: 'spa',
  fr: 'fra',
  de: 'deu',
  it: 'ita',
  tr: 'tur',
  ar: 'ara',
  ja: 'jpn',
  ru: 'rus',
  hu: 'hun',
  pt: 'por',
  nl: 'nld',
  pl: 'pol',
  el: 'ell',
  uk: 'ukr',
  bg: 'bul',
  sr: 'srp',
  cs: 'ces',
  sk: 'slk',
  sv: 'swe',
  da: 'dan',
  no: 'nor',
  fi: 'fin',
};

const BIBLIOGRAPHIC: Record<string, string> = { ger: 'deu', fre: 'fra', rum: 'ron', dut: 'nld', gre: 'ell', cze: 'ces' };

const NATIVE_NAMES: Record<string, string> = {
  ron: 'Română',
  eng: 'English',
  spa: 'Español',
  fra: 'Français',
  deu: 'Deutsch',
  ita: 'Italiano',
  tur: 'Türkçe',
  ara: 'العربية',
  jpn: '日本語',
  rus: 'Русский',
  hun: 'Magyar',
  por: 'Português',
  nld: 'Nederlands',
  pol: 'Polski',
  ell: 'Ελληνικά',
  ukr: 'Українська',
  bul: 'Български',
  srp: 'Srpski',
  ces: 'Čeština',
  slk: 'Slovenčina',
  swe: 'Svenska',
  dan: 'Dansk',
  nor: 'Norsk',
  fin: 'Suomi',
};

/** A language tag as one comparable code: "en-US" and "eng" are both "eng"; nothing is "und". */
export function normaliseLanguage(code: string): string {
  let c = String(code ?? '')
    .trim()
    .toLowerCase();
  if (c === '') return 'und';
  c = c.split(/[-_]/)[0];
  if (c === '') return 'und';
  if (c.length === 2) return TWO_TO_THREE[c] ?? c;
  return BIBLIOGRAPHIC[c] ?? c;
}

/** What a track is called: its own label, else the language's own name, else the code; unknown: "#n". */
export function languageLabel(code: string, ownLabel: string | undefined, position: number): string {
  if (ownLabel && ownLabel.trim() !== '') return ownLabel.trim();
  const lang = normaliseLanguage(code);
  if (lang === 'und') return '#' + position;
  return NATIVE_NAMES[lang] ?? lang.toUpperCase();
}

// The track lists of the media element. Chromium exposes audio tracks only behind a flag, so the
// list may be missing altogether; the TV engines and Safari have it.
interface AudioTrackLike {
  enabled: boolean;
  language: string;
  label: string;
}

interface TrackListLike<T> {
  length: number;
  [index: number]: T;
}

function audioTracks(video: HTMLVideoElement): AudioTrackLike[] {
  const list = (video as unknown as { audioTracks?: TrackListLike<AudioTrackLike> }).audioTracks;
  return toArray(list);
}

function textTracks(video: HTMLVideoElement): TextTrack[] {
  return toArray(video.textTracks as unknown as TrackListLike<TextTrack> | undefined);
}

function toArray<T>(list: TrackListLike<T> | undefined | null): T[] {
  const out: T[] = [];
  if (!list || typeof list.length !== 'number') return out;
  for (let i = 0; i < list.length; i++) out.push(list[i]);
  return out;
}

export function listVideoTracks(video: HTMLVideoElement): TrackInfo[] {
  const out: TrackInfo[] = [];
  const audio = audioTracks(video);
  // A single audio track offers no choice.
  if (audio.length >= 2) {
    audio.forEach((t, i) => {
      out.push({
        index: i,
        type: 'AUDIO',
        language: normaliseLanguage(t.language),
        label: languageLabel(t.language, t.label, i + 1),
        activa: !!t.enabled,
      });
    });
  }
  textTracks(video).forEach((t, i) => {
    if (t.kind === 'metadata') return;
    out.push({
      index: i,
      type: 'TEXT',
      language: normaliseLanguage(t.language),
      label: languageLabel(t.language, t.label, i + 1),
      activa: t.mode === 'showing',
    });
  });
  return out;
}

/** Audio: exactly the chosen track plays. Text: the chosen track shows and every other is off; −1 turns all off. */
export function selectVideoTrack(video: HTMLVideoElement, type: 'AUDIO' | 'TEXT', index: number): void {
  if (type === 'AUDIO') {
    const audio = audioTracks(video);
    if (index < 0 || index >= audio.length) return;
    // Enable the new one first so that the element never has a moment without sound track.
    audio[index].enabled = true;
    audio.forEach((t, i) => {
      if (i !== index) t.enabled = false;
    });
    return;
  }
  textTracks(video).forEach((t, i) => {
    if (i !== index && t.kind !== 'metadata') t.mode = 'disabled';
  });
  const chosen = textTracks(video)[index];
  if (chosen) chosen.mode = 'showing';
}

/** The user's language preferences ("auto", "off" or a language) applied to the element's tracks. */
export function applyTrackPreferences(video: HTMLVideoElement, audioLang: string, subLang: string): void {
  const audioPref = String(audioLang ?? '').trim();
  if (audioPref !== '' && audioPref !== 'auto') {
    const want = normaliseLanguage(audioPref);
    const audio = audioTracks(video);
    const i = audio.findIndex((t) => normaliseLanguage(t.language) === want);
    if (i >= 0 && !audio[i].enabled) selectVideoTrack(video, 'AUDIO', i);
  }
  const text = textTracks(video);
  if (!text.some((t) => t.kind !== 'metadata')) return;
  const subPref = String(subLang ?? '').trim();
  if (subPref === '' || subPref === 'auto') return;
  if (subPref === 'off') {
    selectVideoTrack(video, 'TEXT', -1);
    return;
  }
  const want = normaliseLanguage(subPref);
  const i = text.findIndex((t) => t.kind !== 'metadata' && normaliseLanguage(t.language) === want);
  if (i >= 0 && text[i].mode !== 'showing') selectVideoTrack(video, 'TEXT', i);
}
