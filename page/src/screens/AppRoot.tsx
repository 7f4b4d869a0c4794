import { useEffect, useRef } from 'react';
import { useDeviceState } from '../core/device';
import { loadSnapshots } from '../core/store';
import { prefetchLine } from '../core/xtream';
import { t } from '../i18n';
import { isOnline, startConnectivityMonitor } from '../core/net/connectivity';
import { Router } from './Router';
import { DEVICE_GATE } from './screenMap';
import { ToastLayer } from './ToastLayer';
import { showToast, type ToastAction } from './toasts';
import { startReminderWatcher, type Reminder } from '../core/reminders';
import { requestGuidePlay } from './epg/playRequest';
import { requestRoute } from './routeRequests';
import { PLAYER_LAYER_ATTR } from './player/mirror';

/** What a due programme reminder shows; the reminder watcher calls it with the programme. */
export function showReminderToast(title: string, channel: string, action?: ToastAction): void {
  showToast(t('reminder_now', { title, channel }), 'success', action);
}

/**
 * The reminder toast offers to play the channel, through the TV guide (Back from the player lands
 * there). Not while a player or a dialog is open: the player owns the keys then, and a dialog
 * keeps its focus; the toast is a plain notice.
 */
function reminderAction(r: Reminder, xtream: boolean): ToastAction | undefined {
  if (!xtream) return undefined;
  if (document.querySelector(`[${PLAYER_LAYER_ATTR}], [role="dialog"]`)) return undefined;
  return {
    label: t('play'),
    run: () => {
      requestGuidePlay({ sid: r.sid, canal: r.canal });
      requestRoute('epg');
    },
  };
}

/** The main application: the device gate until a line is ready, then the router; toasts above all. */
export function AppRoot() {
  const device = useDeviceState();
  const warmed = useRef(new Set<string>());

  useEffect(() => {
    startConnectivityMonitor(showToast);
    void loadSnapshots();
  }, []);

  const xtreamRef = useRef(false);
  xtreamRef.current = device.phase === 'ready' && device.line?.kind === 'xc';
  useEffect(() => startReminderWatcher((r) => showReminderToast(r.titlu, r.canal, reminderAction(r, xtreamRef.current))), []);

  // Warm the live lists of each Xtream account once, so the live browser opens on cached data.
  const session = device.phase === 'ready' && device.line?.kind === 'xc' ? device.line.session : null;
  useEffect(() => {
    if (!session) return;
    const key = session.baseUrl + '|' + session.username;
    if (warmed.current.has(key)) return;
    warmed.current.add(key);
    prefetchLine(session);
  }, [session]);

  useEffect(() => {
    if (device.offline && isOnline()) showToast(t('offline_grace'), 'info');
  }, [device.offline]);

  const Gate = DEVICE_GATE;
  return (
    <>
      {device.phase === 'ready' && device.line ? <Router device={device} /> : <Gate device={device} />}
      <ToastLayer />
    </>
  );
}
