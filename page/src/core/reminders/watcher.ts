// The reminder watcher: looks at the stored reminders at once and then every 20 s for the page's
// life, announces those whose programme is about to start and forgets those long past.

import { reminders, removeReminders, type Reminder } from './store';

export const WATCH_INTERVAL_MS = 20_000;
/** A reminder is due this many seconds before its programme starts... */
export const DUE_AHEAD_S = 120;
/** ...and until this many seconds after; later it is stale and dropped without a word. */
export const STALE_AFTER_S = 600;

export interface ReminderSweep {
  due: Reminder[];
  stale: Reminder[];
}

/** Splits the list at `now` (Unix seconds) into reminders to announce and reminders to drop. */
export function sweepReminders(list: readonly Reminder[], now: number): ReminderSweep {
  const due: Reminder[] = [];
  const stale: Reminder[] = [];
  for (const r of list) {
    const ahead = r.start - now;
    if (ahead <= DUE_AHEAD_S && now - r.start < STALE_AFTER_S) due.push(r);
    else if (now - r.start >= STALE_AFTER_S) stale.push(r);
  }
  return { due, stale };
}

/** One look at the store: due reminders are removed and announced, else stale ones are removed. */
export function checkReminders(announce: (r: Reminder) => void, now = Date.now() / 1000): void {
  const { due, stale } = sweepReminders(reminders(), now);
  if (due.length > 0) {
    removeReminders(new Set(due.map((r) => r.id)));
    for (const r of due) {
      try {
        announce(r);
      } catch (err) {
        console.error('[mementouri] anunt', err);
      }
    }
  } else if (stale.length > 0) {
    removeReminders(new Set(stale.map((r) => r.id)));
  }
}

/** Starts watching; returns the function that stops it. */
export function startReminderWatcher(announce: (r: Reminder) => void): () => void {
  checkReminders(announce);
  const timer = setInterval(() => checkReminders(announce), WATCH_INTERVAL_MS);
  return () => clearInterval(timer);
}
