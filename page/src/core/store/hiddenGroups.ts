import { useSyncExternalStore } from 'react';
import { isPlainObject, parseJsonText } from './local';
import { persistedStore } from './persisted';

// Hidden groups: per line key, the category ids the user hid from the live browser and the guide.

export const HIDDEN_GROUPS_KEY = 'hidden_cats';

type HiddenMap = Readonly<Record<string, readonly string[]>>;

export function readHiddenGroups(raw: unknown): HiddenMap {
  if (!isPlainObject(raw)) return {};
  const out: Record<string, string[]> = {};
  for (const [lineKey, ids] of Object.entries(raw)) {
    if (!Array.isArray(ids)) continue;
    out[lineKey] = ids.filter((id): id is string => typeof id === 'string');
  }
  return out;
}

const store = persistedStore<HiddenMap>(HIDDEN_GROUPS_KEY, (text) => readHiddenGroups(parseJsonText(text)));

let version = 0;
store.subscribe(() => {
  version += 1;
});

export function hiddenGroups(lineKey: string): readonly string[] {
  return Object.hasOwn(store.get(), lineKey) ? store.get()[lineKey] : [];
}

export function isGroupHidden(lineKey: string, categoryId: string): boolean {
  return hiddenGroups(lineKey).includes(categoryId);
}

export function toggleGroupHidden(lineKey: string, categoryId: string): void {
  const ids = hiddenGroups(lineKey);
  const next = ids.includes(categoryId) ? ids.filter((id) => id !== categoryId) : [...ids, categoryId];
  store.set({ ...store.get(), [lineKey]: next });
}

export function showAllGroups(lineKey: string): void {
  if (hiddenGroups(lineKey).length === 0) return;
  const next = { ...store.get() };
  delete next[lineKey];
  store.set(next);
}

export function hiddenGroupsVersion(): number {
  return version;
}

export function subscribeHiddenGroups(listener: () => void): () => void {
  return store.subscribe(listener);
}

/** A number that changes with every change of hidden groups; screens use it to recompute. */
export function useHiddenGroupsVersion(): number {
  return useSyncExternalStore(store.subscribe, hiddenGroupsVersion, hiddenGroupsVersion);
}
