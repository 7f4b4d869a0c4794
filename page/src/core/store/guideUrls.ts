import { useSyncExternalStore } from 'react';
import { isPlainObject, parseJsonText } from './local';
import { persistedStore } from './persisted';

// Guide addresses the user added: per line key, in the order added, each once.

export const GUIDE_URLS_KEY = 'guide_urls';

type GuideUrlMap = Readonly<Record<string, readonly string[]>>;

export function readGuideUrls(raw: unknown): GuideUrlMap {
  if (!isPlainObject(raw)) return {};
  const out: Record<string, string[]> = {};
  for (const [lineKey, urls] of Object.entries(raw)) {
    if (!Array.isArray(urls)) continue;
    const kept = [...new Set(urls.filter((u): u is string => typeof u === 'string' && u.trim() !== '').map((u) => u.trim()))];
    if (kept.length > 0) out[lineKey] = kept;
  }
  return out;
}

const store = persistedStore<GuideUrlMap>(GUIDE_URLS_KEY, (text) => readGuideUrls(parseJsonText(text)));

export function userGuideUrls(lineKey: string): readonly string[] {
  return Object.hasOwn(store.get(), lineKey) ? store.get()[lineKey] : [];
}

/** Adds the address to the line's guides; false when the line has it already. */
export function addUserGuideUrl(lineKey: string, url: string): boolean {
  const u = url.trim();
  const urls = userGuideUrls(lineKey);
  if (u === '' || urls.includes(u)) return false;
  store.set({ ...store.get(), [lineKey]: [...urls, u] });
  return true;
}

export function removeUserGuideUrl(lineKey: string, url: string): void {
  const urls = userGuideUrls(lineKey);
  if (!urls.includes(url)) return;
  const next = { ...store.get() };
  const left = urls.filter((u) => u !== url);
  if (left.length > 0) next[lineKey] = left;
  else delete next[lineKey];
  store.set(next);
}

export function subscribeGuideUrls(listener: () => void): () => void {
  return store.subscribe(listener);
}

/** The line's own added guide addresses, following changes. */
export function useUserGuideUrls(lineKey: string): readonly string[] {
  const all = useSyncExternalStore(store.subscribe, store.get, store.get);
  return Object.hasOwn(all, lineKey) ? all[lineKey] : NONE;
}

const NONE: readonly string[] = [];
