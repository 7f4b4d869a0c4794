import { PlayerOverlay } from './player/overlay';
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
import { startReminderWatcher } from '../core/reminders';
import { followReminderNotifications, notifyReminder, reminderToastAction } from './epg/reminderToast';
import { setRecordingLine, startRecordingService } from './recordings/service';

/** What a due programme reminder shows; the reminder watcher calls it with the programme. */
export function showReminderToast(title: string, channel: string, action?: ToastAction): void {
  showToast(t('reminder_now', { title, channel }), 'success', action);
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
  useEffect(() => {
    const stopWatching = startReminderWatcher((r) => {
      showReminderToast(r.titlu, r.canal, reminderToastAction(r, xtreamRef.current));
      notifyReminder(r, xtreamRef.current);
    });
    const stopFollowing = followReminderNotifications(() => xtreamRef.current);
    return () => {
      stopWatching();
      stopFollowing();
    };
  }, []);

  // Warm the live lists of each Xtream account once, so the live browser opens on cached data.
  const session = device.phase === 'ready' && device.line?.kind === 'xc' ? device.line.session : null;
  useEffect(() => {
    if (!session) return;
    const key = session.baseUrl + '|' + session.username;
    if (warmed.current.has(key)) return;
    warmed.current.add(key);
    prefetchLine(session);
  }, [session]);

  // Recordings follow the host's events whatever screen is open; a due one needs the current line.
  const line = device.phase === 'ready' ? device.line : null;
  useEffect(() => setRecordingLine(line ?? null), [line]);
  useEffect(() => startRecordingService(), []);

  useEffect(() => {
    if (device.offline && isOnline()) showToast(t('offline_grace'), 'info');
  }, [device.offline]);

  const Gate = DEVICE_GATE;
  return (
    <>
      {device.phase === 'ready' && device.line ? <Router device={device} /> : <Gate device={device} />}
      <PlayerOverlay />
      <ToastLayer />
    </>
  );
}
