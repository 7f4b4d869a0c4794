// Interface language: the five text tables, the language chosen at start and its persistence,
// lookup with fallback, {name} placeholders and the number-dependent phrases.

import { useMemo, useSyncExternalStore } from 'react';
import { de } from './de';
import { en, type TextKey, type TextTable } from './en';
import { es } from './es';
import { fr } from './fr';
import { channelsPhrase, daysLeftPhrase, hiddenGroupsPhrase, type Lang } from './phrases';
import { ro } from './ro';

export type { Lang, TextKey, TextTable };
export { channelsPhrase, daysLeftPhrase, hiddenGroupsPhrase, takesRomanianDe } from './phrases';

/** The interface languages, in picker order. */
export const LANGS: readonly Lang[] = ['en', 'ro', 'es', 'fr', 'de'];

/** Each language's own name, as the language picker shows it. */
export const LANG_NAMES: Readonly<Record<Lang, string>> = {
  en: 'English',
  ro: 'Română',
  es: 'Español',
  fr: 'Français',
  de: 'Deutsch',
};

/** The locale the screens format dates and times with. */
export const LANG_LOCALES: Readonly<Record<Lang, string>> = {
  en: 'en-US',
  ro: 'ro-RO',
  es: 'es-ES',
  fr: 'fr-FR',
  de: 'de-DE',
};

/** Local storage key of the chosen language (its two-letter code). */
export const LANG_STORAGE_KEY = 'ovz_lang';

export const TABLES: Readonly<Record<Lang, TextTable>> = { en, ro, es, fr, de };

/** Values for the {name} placeholders of a text. */
export type TextValues = Record<string, string | number | boolean | null | undefined>;

/** A table key, or any other text (an unknown key is shown as itself). */
export type TextKeyLike = TextKey | (string & {});

export function isLang(code: unknown): code is Lang {
  return typeof code === 'string' && (LANGS as readonly string[]).includes(code);
}

function readStoredLanguage(): string | null {
  try {
    return globalThis.localStorage?.getItem(LANG_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function preferredLanguages(): readonly string[] {
  const nav = globalThis.navigator as Navigator | undefined;
  if (!nav) return [];
  if (Array.isArray(nav.languages) && nav.languages.length > 0) return nav.languages;
  return typeof nav.language === 'string' && nav.language ? [nav.language] : [];
}

/**
 * The language a window starts in: the stored choice when it is one of ours, else the first of the
 * browser's preferred languages that we have (matched on its first two letters), else English.
 */
export function detectLanguage(): Lang {
  const stored = readStoredLanguage();
  if (isLang(stored)) return stored;
  for (const tag of preferredLanguages()) {
    const code = String(tag).slice(0, 2).toLowerCase();
    if (isLang(code)) return code;
  }
  return 'en';
}

function applyDocumentLanguage(code: Lang): void {
  try {
    if (typeof document !== 'undefined') document.documentElement.lang = code;
  } catch {
    // A document without a root element has nothing to label.
  }
}

let current: Lang = detectLanguage();
applyDocumentLanguage(current);

const listeners = new Set<(lang: Lang) => void>();

export function currentLanguage(): Lang {
  return current;
}

export function currentLocale(): string {
  return LANG_LOCALES[current];
}

/** Listens to language changes; returns the function that stops listening. */
export function onLanguageChange(listener: (lang: Lang) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Switches the interface language; unknown codes and the current one are ignored. */
export function setLanguage(code: string): void {
  if (!isLang(code) || code === current) return;
  current = code;
  try {
    globalThis.localStorage?.setItem(LANG_STORAGE_KEY, code);
  } catch {
    // Without storage the choice simply lasts until the page is reloaded.
  }
  applyDocumentLanguage(code);
  for (const listener of [...listeners]) {
    try {
      listener(code);
    } catch (err) {
      // One broken subscriber must not keep the others on the old language.
      console.error(err);
    }
  }
}

function own(table: Readonly<Record<string, string>>, key: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : undefined;
}

/** Replaces every {name} of the text whose value is given; other placeholders stay as they are. */
export function fillPlaceholders(text: string, lang: Lang, values: TextValues): string {
  const all: TextValues = { ...values };
  if (typeof values.n === 'number') {
    // Computed phrases win over caller values of the same name and come after the caller's own.
    delete all.zileRamase;
    delete all.canale;
    delete all.grupeAscunse;
    all.zileRamase = daysLeftPhrase(lang, values.n);
    all.canale = channelsPhrase(lang, values.n);
    all.grupeAscunse = hiddenGroupsPhrase(lang, values.n);
  }
  if (typeof values.total === 'number') {
    delete all.canaleTotal;
    all.canaleTotal = channelsPhrase(lang, values.total);
  }
  // One pass over the text: a value goes in literally and is not searched again, so a programme
  // title such as "{channel}" or "$&" is shown as it stands.
  return text.replace(PLACEHOLDER, (whole: string, name: string) => {
    const value = Object.prototype.hasOwnProperty.call(all, name) ? all[name] : undefined;
    return value === undefined || value === null ? whole : String(value);
  });
}

const PLACEHOLDER = /\{([^{}]*)\}/g;

/**
 * The text of a key in a language; English when that language lacks it, the key itself when
 * English lacks it too, so a missing text shows up on screen without breaking it.
 */
export function translate(lang: string, key: TextKeyLike, values?: TextValues): string {
  const table = isLang(lang) ? TABLES[lang] : undefined;
  const text = (table && own(table, key)) ?? own(en, key) ?? key;
  if (values === undefined) return text;
  return fillPlaceholders(text, isLang(lang) ? lang : 'en', values);
}

/** The text of a key in the current language. */
export function t(key: TextKeyLike, values?: TextValues): string {
  return translate(current, key, values);
}

export interface Localisation {
  t: (key: TextKeyLike, values?: TextValues) => string;
  lang: Lang;
  setLang: (code: string) => void;
  langs: readonly Lang[];
  names: Readonly<Record<Lang, string>>;
  locale: string;
}

/** Localisation for screens; the calling component is redrawn when the language changes. */
export function useLocalisation(): Localisation {
  const lang = useSyncExternalStore(onLanguageChange, currentLanguage, currentLanguage);
  return useMemo(
    () => ({
      t: (key: TextKeyLike, values?: TextValues) => translate(lang, key, values),
      lang,
      setLang: setLanguage,
      langs: LANGS,
      names: LANG_NAMES,
      locale: LANG_LOCALES[lang],
    }),
    [lang],
  );
}
