// What the reminder toast offers: playing the channel through the TV guide (Back from the player
// then lands in the guide). Offered only on an Xtream line and while neither a player nor a dialog
// is open: the player owns Enter and the arrows, a dialog keeps its focus, and on the desktop
// host the picture covers the page's toasts anyway. The toast is then a plain notice.

import type { Reminder } from '../../core/reminders';
import { t } from '../../i18n';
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
