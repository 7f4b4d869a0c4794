import { useSyncExternalStore } from 'react';
import { isPlainObject, parseJsonText } from './local';
import { persistedStore } from './persisted';

// Continue watching: the resume positions of films and episodes, newest first, at most 15.

export interface ResumeEntry {
  /** Films and episodes of the panel, and the host's recordings. */
  kind: 'movie' | 'episode' | 'recording';
  id: number | string;
  name: string;
  poster?: string;
  url: string;
  ext?: string;
  positionMs: number;
  durationMs: number;
  savedAt: number;
  seriesId?: number | string;
  catId?: string;
  catName?: string;
}

export type ResumeKind = ResumeEntry['kind'];

export const RESUME_KEY = 'continue_watching';
export const RESUME_LIMIT = 15;

export function readResumeList(raw: unknown): ResumeEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter((e): e is ResumeEntry => isPlainObject(e) && (e.kind === 'movie' || e.kind === 'episode' || e.kind === 'recording'));
}

const store = persistedStore<readonly ResumeEntry[]>(RESUME_KEY, (text) => readResumeList(parseJsonText(text)));

// Panels send the same id as a number in one answer and as text in another.
function sameItem(e: ResumeEntry, kind: ResumeKind, id: number | string): boolean {
  return e.kind === kind && String(e.id) === String(id);
}

export function getResumeList(): readonly ResumeEntry[] {
  return store.get();
}

/** Puts the entry first (replacing an older one for the same item) and keeps the newest 15. */
export function saveResume(entry: Omit<ResumeEntry, 'savedAt'> & { savedAt?: number }): void {
  const fresh: ResumeEntry = { ...entry, savedAt: Date.now() };
  const rest = store.get().filter((e) => !sameItem(e, fresh.kind, fresh.id));
  store.set([fresh, ...rest].slice(0, RESUME_LIMIT));
}

export function removeResume(kind: ResumeKind, id: number | string): void {
  const list = store.get();
  const next = list.filter((e) => !sameItem(e, kind, id));
  if (next.length !== list.length) store.set(next);
}

export function findResume(kind: ResumeKind, id: number | string): ResumeEntry | undefined {
  return store.get().find((e) => sameItem(e, kind, id));
}

export function countResume(kind: ResumeKind): number {
  return store.get().filter((e) => e.kind === kind).length;
}

export function clearResume(kind: ResumeKind): void {
  const list = store.get();
  const next = list.filter((e) => e.kind !== kind);
  if (next.length !== list.length) store.set(next);
}

export function subscribeResume(listener: () => void): () => void {
  return store.subscribe(listener);
}

/** The continue-watching list; the calling component redraws when it changes. */
export function useResumeList(): readonly ResumeEntry[] {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
