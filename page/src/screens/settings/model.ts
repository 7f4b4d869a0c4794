// The settings screen's rules as plain functions: its sections, the cycling orders of the
// preference rows and how their values read, the gate in front of "show all groups", and the
// secure-DNS choice offered through the host.

import { isAdultName } from '../../core/parental';
import { PREF_VALUES, type AudioLang, type StreamFormat, type SubLang } from '../../core/store';
import type { Lang, TextKey, TextKeyLike, TextValues } from '../../i18n';
import type { IconName } from '../Icon';

export type SectionId =
  'general' | 'player' | 'language' | 'parental' | 'groups' | 'guides' | 'recordings' | 'storage' | 'playlists' | 'contact' | 'about';

export interface SectionEntry {
  id: SectionId;
  icon: IconName;
  label: TextKey;
}

/** The sections in menu order. */
export const SECTIONS: readonly SectionEntry[] = [
  { id: 'general', icon: 'info', label: 'settings_general' },
  { id: 'player', icon: 'movie', label: 'settings_player' },
  { id: 'language', icon: 'globe', label: 'label_language' },
  { id: 'parental', icon: 'lock', label: 'parental_control' },
  { id: 'groups', icon: 'category', label: 'settings_groups' },
  { id: 'guides', icon: 'epg', label: 'guide_section' },
  { id: 'recordings', icon: 'record', label: 'tile_recordings' },
  { id: 'storage', icon: 'eraser', label: 'settings_storage' },
  { id: 'playlists', icon: 'playlist', label: 'tile_playlists' },
  { id: 'contact', icon: 'contact', label: 'tile_contact' },
  { id: 'about', icon: 'info', label: 'about_title' },
];

/** The section a route asks for, "general" for anything unknown. */
export function openingSection(requested: string | undefined): SectionId {
  return SECTIONS.find((s) => s.id === requested)?.id ?? 'general';
}

/** The value after `current` in a cycle; a value outside the cycle starts it from the top. */
export function nextInCycle<T>(values: readonly T[], current: T): T {
  const i = values.indexOf(current);
  return values[(i + 1) % values.length];
}

type Translate = (key: TextKeyLike, values?: TextValues) => string;

export function streamFormatText(f: StreamFormat, t: Translate): string {
  if (f === 'ts') return 'MPEG-TS (.ts)';
  if (f === 'm3u8') return 'HLS (.m3u8)';
  return t('format_auto');
}

/** Track languages are named in their own language, whatever the interface speaks. */
export const TRACK_LANG_NAMES: Readonly<Record<Exclude<AudioLang, 'auto'>, string>> = {
  ron: 'Română',
  eng: 'English',
  spa: 'Español',
  fra: 'Français',
  deu: 'Deutsch',
  ita: 'Italiano',
  tur: 'Türkçe',
  ara: 'العربية',
};

export function trackLangText(v: AudioLang | SubLang, t: Translate): string {
  if (v === 'auto') return t('format_auto');
  if (v === 'off') return t('off');
  return TRACK_LANG_NAMES[v];
}

export const PLAYER_CYCLES = {
  aspect: PREF_VALUES.aspect,
  subScale: PREF_VALUES.subScale,
  streamFormat: PREF_VALUES.streamFormat,
  homeStyle: PREF_VALUES.homeStyle,
  audioLang: PREF_VALUES.audioLang,
  subLang: PREF_VALUES.subLang,
} as const;

// ---- hidden groups -------------------------------------------------------------------------------

export interface GroupEntry {
  id: string;
  /** The panel's name, trimmed; the id when the panel gives none. */
  label: string;
}

/** The live categories of a panel answer as id and display label, in the panel's order, once each. */
export function groupEntries(raw: unknown): GroupEntry[] {
  if (!Array.isArray(raw)) return [];
  const out: GroupEntry[] = [];
  const seen = new Set<string>();
  for (const c of raw) {
    if (c === null || typeof c !== 'object') continue;
    const o = c as { category_id?: unknown; category_name?: unknown };
    const id = o.category_id === null || o.category_id === undefined ? '' : String(o.category_id);
    if (id === '' || seen.has(id)) continue;
    seen.add(id);
    const name = typeof o.category_name === 'string' ? o.category_name.trim() : '';
    out.push({ id, label: name !== '' ? name : id });
  }
  return out;
}

/**
 * True when a hidden group must not come back without the PIN: its name is adult, or the panel no
 * longer lists it (its name is then unknown, so it may well be adult).
 */
export function hiddenNeedsPin(hiddenIds: readonly string[], groups: readonly GroupEntry[]): boolean {
  const byId = new Map(groups.map((g) => [g.id, g]));
  return hiddenIds.some((id) => {
    const g = byId.get(id);
    return !g || isAdultName(g.label);
  });
}

/** What "show all groups" asks first: the PIN when a guarded group is among the hidden, else a confirmation. */
export function showAllGate(hiddenIds: readonly string[], groups: readonly GroupEntry[]): 'pin' | 'confirm' {
  return hiddenNeedsPin(hiddenIds, groups) ? 'pin' : 'confirm';
}

/** What choosing one group's row does: asks the PIN only to show a hidden adult group again. */
export function groupChoice(hidden: boolean, group: GroupEntry): 'pin' | 'toggle' {
  return hidden && isAdultName(group.label) ? 'pin' : 'toggle';
}

// ---- secure DNS ----------------------------------------------------------------------------------

export interface DohProvider {
  id: number;
  label: string;
}

export interface DohInfo {
  provider: number;
  providers: DohProvider[];
}

/** The host's `doh_info` answer, or null when it is not one. */
export function readDohInfo(raw: unknown): DohInfo | null {
  if (raw === null || typeof raw !== 'object') return null;
  const o = raw as { provider?: unknown; providers?: unknown };
  if (typeof o.provider !== 'number' || !Array.isArray(o.providers)) return null;
  const providers: DohProvider[] = [];
  for (const p of o.providers) {
    if (p === null || typeof p !== 'object') continue;
    const { id, label } = p as { id?: unknown; label?: unknown };
    if (typeof id !== 'number' || id === 0 || typeof label !== 'string' || label.trim() === '') continue;
    if (providers.some((x) => x.id === id)) continue;
    providers.push({ id, label: label.trim() });
  }
  return { provider: o.provider, providers };
}

/** The choice after `current`: the providers in the host's order, then off (0), then the first again. */
export function nextDohProvider(info: DohInfo): number {
  return nextInCycle([...info.providers.map((p) => p.id), 0], info.provider);
}

/** The provider's name, "off" for 0 and for a value that names no provider (resolution is then off). */
export function dohText(info: DohInfo, t: Translate): string {
  return info.providers.find((p) => p.id === info.provider)?.label ?? t('off');
}

// ---- manual update check -------------------------------------------------------------------------

/**
 * A short statement turned into a question with each language's own punctuation: Spanish opens
 * with "¿", French puts a no-break space before "?". The update check row asks "Update available?".
 */
export function questionForm(text: string, lang: Lang): string {
  const s = text.trim();
  if (s === '') return s;
  if (lang === 'es') return '¿' + s + '?';
  if (lang === 'fr') return s + '\u202f?';
  return s + '?';
}
