// Programme reminders set from the TV guide and announced while the application runs.

export {
  REMINDERS_KEY,
  reminderId,
  readReminders,
  reminders,
  hasReminder,
  toggleReminder,
  removeReminders,
  onRemindersChange,
  remindersVersion,
  type Reminder,
  type NewReminder,
} from './store';
export { WATCH_INTERVAL_MS, DUE_AHEAD_S, STALE_AFTER_S, sweepReminders, checkReminders, startReminderWatcher } from './watcher';
export { useRemindersVersion } from './hooks';
