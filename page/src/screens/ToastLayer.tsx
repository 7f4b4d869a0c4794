import { useEffect, useRef, useSyncExternalStore } from 'react';
import { useLocalisation } from '../i18n';
import { keyAction, pushFocusTrap } from '../nav';
import { Icon, type IconName } from './Icon';
import { dismissToast, getToasts, subscribeToasts, type Toast, type ToastKind } from './toasts';
import { useBackHandler } from './useBackHandler';

const ICONS: Record<ToastKind, IconName> = { info: 'info', success: 'check', error: 'alert' };

/**
 * The button of a toast with an action. While it is shown it holds the focus in a trap of its own:
 * Enter runs the action, Back or any arrow key dismisses the toast, and focus returns to where it
 * was when the toast leaves.
 */
function ToastButton({ toast }: { toast: Toast & { action: NonNullable<Toast['action']> } }) {
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const el = ref.current;
    const holder = el?.closest('.toast') ?? null;
    const release = pushFocusTrap(holder);
    el?.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      const a = keyAction(e);
      if (a === 'left' || a === 'right' || a === 'up' || a === 'down') {
        e.preventDefault();
        dismissToast(toast.id);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      release();
    };
  }, [toast.id]);
  useBackHandler(() => {
    dismissToast(toast.id);
    return true;
  });
  return (
    <button
      ref={ref}
      className="btn toast__action"
      data-sn=""
      tabIndex={0}
      data-sn-id={'toast-action-' + toast.id}
      onClick={() => {
        dismissToast(toast.id);
        toast.action.run();
      }}
    >
      <Icon name="play" size={26} />
      {toast.action.label}
    </button>
  );
}

/** Bottom-right notices above every screen; never in the pointer's way. */
export function ToastLayer() {
  const toasts = useSyncExternalStore(subscribeToasts, getToasts, getToasts);
  const { t } = useLocalisation();
  return (
    <div className="toasts" aria-label={t('a11y_notifications')}>
      {toasts.map((toast) => (
        <div
          key={toast.id}
          className={`toast toast--${toast.kind}${toast.action ? ' toast--action' : ''}`}
          role={toast.kind === 'error' ? 'alert' : 'status'}
          aria-live={toast.kind === 'error' ? 'assertive' : 'polite'}
        >
          <Icon name={ICONS[toast.kind]} size={26} />
          <span>{toast.text}</span>
          {toast.action ? <ToastButton toast={toast as Toast & { action: NonNullable<Toast['action']> }} /> : null}
        </div>
      ))}
    </div>
  );
}
