import { useSyncExternalStore } from 'react';
import { useLocalisation } from '../i18n';
import { Icon, type IconName } from './Icon';
import { getToasts, subscribeToasts, type ToastKind } from './toasts';

const ICONS: Record<ToastKind, IconName> = { info: 'info', success: 'check', error: 'alert' };

/** Bottom-right notices above every screen; never in the pointer's way. */
export function ToastLayer() {
  const toasts = useSyncExternalStore(subscribeToasts, getToasts, getToasts);
  const { t } = useLocalisation();
  return (
    <div className="toasts" aria-label={t('a11y_notifications')}>
      {toasts.map((toast) => (
        <div
          key={toast.id}
          className={`toast toast--${toast.kind}`}
          role={toast.kind === 'error' ? 'alert' : 'status'}
          aria-live={toast.kind === 'error' ? 'assertive' : 'polite'}
        >
          <Icon name={ICONS[toast.kind]} size={26} />
          <span>{toast.text}</span>
        </div>
      ))}
    </div>
  );
}
