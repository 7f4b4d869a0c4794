import type { Reminder } from '../../core/reminders';
import { installNavigator, resetNavState } from '../../nav';
import { act, layoutAll, mountReact } from '../renderForTest';
import { onRouteRequest } from '../routeRequests';
import { ToastLayer } from '../ToastLayer';
import { ACTION_TOAST_LIFETIME_MS, getToasts, resetToasts, showToast } from '../toasts';
import { takeGuidePlay } from './playRequest';
import { followReminderNotifications, notifyReminder, reminderToastAction } from './reminderToast';

const reminder: Reminder = { id: '104|1', sid: 104, canal: 'Demo Sport 2', titlu: 'Rezumatul zilei', start: 1, stop: 2 };
let uninstall: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  resetNavState();
  resetToasts();
  takeGuidePlay();
  uninstall = installNavigator();
});
afterEach(() => {
  uninstall();
  act(() => resetToasts());
  document.body.innerHTML = '';
  vi.useRealTimers();
});

const key = (k: string) =>
  act(
    () =>
      void (document.activeElement ?? document.body).dispatchEvent(
        new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }),
      ),
  );

/** A screen with one focused button, the toast layer, and a reminder toast shown over them. */
function screenWithReminder() {
  const view = mountReact(
    <>
      <button data-sn="" data-sn-id="on-screen" tabIndex={0}>
        x
      </button>
      <ToastLayer />
    </>,
  );
  const own = document.querySelector<HTMLElement>('[data-sn-id="on-screen"]')!;
  layoutAll();
  act(() => own.focus());
  act(() => showToast('Starting now', 'success', reminderToastAction(reminder, true)));
  layoutAll();
  return { view, own };
}

describe('the reminder toast', () => {
  it('offers to play only on an Xtream line with no player or dialog open', () => {
    expect(reminderToastAction(reminder, false)).toBeUndefined();
    expect(reminderToastAction(reminder, true)?.label).toBe('Play');
    for (const markup of ['<div data-player-layer></div>', '<div role="dialog"></div>']) {
      document.body.innerHTML = markup;
      expect(reminderToastAction(reminder, true)).toBeUndefined();
    }
  });

  it('takes the focus; Enter asks the guide to play the channel and leaves', () => {
    const routes: string[] = [];
    const stop = onRouteRequest((id) => routes.push(id));
    const { view } = screenWithReminder();
    expect(document.activeElement?.classList.contains('toast__action')).toBe(true);
    key('Enter');
    expect(routes).toEqual(['epg']);
    expect(takeGuidePlay()).toEqual({ sid: 104, canal: 'Demo Sport 2' });
    expect(getToasts()).toEqual([]);
    stop();
    view.unmount();
  });

  it.each([
    ['Back', 'Backspace'],
    ['an arrow key', 'ArrowUp'],
  ])('%s dismisses it and gives the focus back', async (_c, k) => {
    const { view, own } = screenWithReminder();
    key(k);
    expect(getToasts()).toEqual([]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(document.activeElement).toBe(own);
    expect(takeGuidePlay()).toBeNull();
    view.unmount();
  });

  it('stays ten seconds, then leaves and gives the focus back', async () => {
    const { view, own } = screenWithReminder();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ACTION_TOAST_LIFETIME_MS - 1);
    });
    expect(getToasts()).toHaveLength(1);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(getToasts()).toEqual([]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(document.activeElement).toBe(own);
    view.unmount();
  });
});

describe("the reminder's desktop notification", () => {
  // The desktop host's objects, faked: what was asked for, and the listener of the action event.
  function fakeDesktop() {
    const sent: unknown[] = [];
    const listeners = new Map<string, (p: unknown) => void>();
    (window as unknown as { appNative?: object }).appNative = {
      notifyReminder: (n: unknown) => void sent.push(n),
      on: (name: string, cb: (p: unknown) => void) => {
        listeners.set(name, cb);
        return () => listeners.delete(name);
      },
    };
    return { sent, pick: (token: string) => listeners.get('notify-action')?.({ token }) };
  }
  afterEach(() => delete (window as unknown as { appNative?: object }).appNative);

  it('is sent on the desktop, and its action plays the channel once; on a plain list it only raises the window', () => {
    const routes: string[] = [];
    const stopRoutes = onRouteRequest((id) => routes.push(id));
    const desk = fakeDesktop();
    let xtream = true;
    const stop = followReminderNotifications(() => xtream);
    notifyReminder(reminder, true);
    expect(desk.sent).toEqual([{ title: 'Rezumatul zilei', body: 'Starting now on Demo Sport 2', action: 'Play', token: '104|1' }]);
    desk.pick('some other token');
    expect(routes).toEqual([]);
    desk.pick('104|1');
    desk.pick('104|1');
    expect(routes).toEqual(['epg']);
    expect(takeGuidePlay()).toEqual({ sid: 104, canal: 'Demo Sport 2' });

    xtream = false;
    notifyReminder({ ...reminder, id: '7|1', titlu: '—' }, false);
    expect(desk.sent[1]).toMatchObject({ title: 'Demo Sport 2', action: 'Show', token: '7|1' });
    desk.pick('7|1');
    expect(routes).toEqual(['epg']);
    expect(takeGuidePlay()).toBeNull();
    stop();
    stopRoutes();
  });

  it('is not sent, and nothing acts on it, where the host has no notifications', () => {
    const routes: string[] = [];
    const stopRoutes = onRouteRequest((id) => routes.push(id));
    let pick: ((p: unknown) => void) | undefined;
    (window as unknown as { appNative?: object }).appNative = {
      on: (_name: string, cb: (p: unknown) => void) => {
        pick = cb;
        return () => {};
      },
    };
    const stop = followReminderNotifications(() => true);
    notifyReminder({ ...reminder, id: '9|1' }, true);
    pick?.({ token: '9|1' });
    expect(routes).toEqual([]);
    stop();
    stopRoutes();
  });
});
