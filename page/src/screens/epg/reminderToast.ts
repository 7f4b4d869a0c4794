// What the reminder toast offers: playing the channel through the TV guide (Back from the player
// then lands in the guide). Offered only on an Xtream line and while neither a player nor a dialog
// is open: the player owns Enter and the arrows, a dialog keeps its focus, and on the desktop
// host the picture covers the page's toasts anyway. The toast is then a plain notice.
//
// On the desktop a due reminder is also a desktop notification, seen when the player's window is
// behind another: its action raises the window and plays the channel as the toast's does (an
// Xtream line), else only brings the window up.

import type { Reminder } from '../../core/reminders';
import { t } from '../../i18n';
import { host } from '../../platform/hostPort';
import { PLAYER_LAYER_ATTR } from '../player/mirror';
import { requestRoute } from '../routeRequests';
import type { ToastAction } from '../toasts';
import { requestGuidePlay } from './playRequest';

export function reminderToastAction(r: Reminder, xtream: boolean, doc: Document = document): ToastAction | undefined {
  if (!xtream) return undefined;
  if (doc.querySelector(`[${PLAYER_LAYER_ATTR}], [role="dialog"]`)) return undefined;
  return {
    label: t('play'),
    run: () => {
      requestGuidePlay({ sid: r.sid, canal: r.canal });
      requestRoute('epg');
    },
  };
}

/** Reminders whose notification may still be acted on, by token. */
const notified = new Map<string, Reminder>();

/** Sends a due reminder to the desktop's notifications where the host reaches them. */
export function notifyReminder(r: Reminder, xtream: boolean): void {
  const shown = host().notifyReminder({
    title: r.titlu.trim() && r.titlu !== '—' ? r.titlu : r.canal,
    body: t('reminder_notify_body', { channel: r.canal }),
    action: xtream ? t('play') : t('reminder_notify_show'),
    token: r.id,
  });
  if (shown) notified.set(r.id, r);
}

/** Carries out the notifications' actions; `xtream` tells, when one is picked, whether the line can play it. */
export function followReminderNotifications(xtream: () => boolean): () => void {
  return host().onNotifyAction((payload) => {
    const token = payload && typeof payload === 'object' ? (payload as { token?: unknown }).token : undefined;
    const r = typeof token === 'string' ? notified.get(token) : undefined;
    if (!r) return;
    notified.delete(r.id);
    if (!xtream()) return;
    requestGuidePlay({ sid: r.sid, canal: r.canal });
    requestRoute('epg');
  });
}
