// Programme reminders: the stored list under "mementouri", read once, held in memory and written
// back whole on every change. Entries are identified by stream id and start; a version number
// grows with every change so that views showing reminder marks can redraw.

import { persistedStore } from '../store/persisted';
import { parseJsonText } from '../store/local';

export const REMINDERS_KEY = 'mementouri';

export interface Reminder {
  /** Stream id, "|" and start. */
  id: string;
  sid: number | string;
  /** Channel name. */
  canal: string;
  /** Programme title ("—" when the programme has none). */
  titlu: string;
  /** Unix seconds. */
  start: number;
  stop: number;
}

export type NewReminder = Omit<Reminder, 'id'>;

export function reminderId(sid: number | string, start: number): string {
  return String(sid) + '|' + start;
}

/** The stored list; entries without a text id or a numeric start are dropped. */
export function readReminders(raw: unknown): Reminder[] {
  if (!Array.isArray(raw)) return [];
  const out: Reminder[] = [];
  for (const e of raw) {
    if (e === null || typeof e !== 'object') continue;
    const r = e as Record<string, unknown>;
    if (typeof r.id !== 'string' || typeof r.start !== 'number' || !Number.isFinite(r.start)) continue;
    out.push({
      id: r.id,
      sid: typeof r.sid === 'number' || typeof r.sid === 'string' ? r.sid : r.id.split('|')[0],
      canal: typeof r.canal === 'string' ? r.canal : '',
      titlu: typeof r.titlu === 'string' ? r.titlu : '—',
      start: r.start,
      stop: typeof r.stop === 'number' && Number.isFinite(r.stop) ? r.stop : r.start + 1800,
    });
  }
  return out;
}

const store = persistedStore<readonly Reminder[]>(REMINDERS_KEY, (text) => readReminders(parseJsonText(text)));

let version = 0;
store.subscribe(() => {
  version += 1;
});

export function reminders(): readonly Reminder[] {
  return store.get();
}

export function hasReminder(sid: number | string, start: number): boolean {
  const id = reminderId(sid, start);
  return store.get().some((r) => r.id === id);
}

/** Adds the reminder, or removes it when one exists for the same stream and start; true when added. */
export function toggleReminder(entry: NewReminder): boolean {
  const id = reminderId(entry.sid, entry.start);
  const list = store.get();
  if (list.some((r) => r.id === id)) {
    store.set(list.filter((r) => r.id !== id));
    return false;
  }
  const titlu = entry.titlu.trim() === '' ? '—' : entry.titlu;
  store.set([...list, { ...entry, titlu, id }]);
  return true;
}

/** Removes the reminders with these ids (the watcher's clean-up); does nothing when none match. */
export function removeReminders(ids: ReadonlySet<string>): void {
  const list = store.get();
  const next = list.filter((r) => !ids.has(r.id));
  if (next.length !== list.length) store.set(next);
}

/** Calls the listener after every change; returns the function that stops it. */
export function onRemindersChange(listener: () => void): () => void {
  return store.subscribe(listener);
}

export function remindersVersion(): number {
  return version;
}
