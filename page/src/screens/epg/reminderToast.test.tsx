import type { Reminder } from '../../core/reminders';
import { installNavigator, resetNavState } from '../../nav';
import { act, layoutAll, mountReact } from '../renderForTest';
import { onRouteRequest } from '../routeRequests';
import { ToastLayer } from '../ToastLayer';
import { ACTION_TOAST_LIFETIME_MS, getToasts, resetToasts, showToast } from '../toasts';
import { takeGuidePlay } from './playRequest';
import { reminderToastAction } from './reminderToast';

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
