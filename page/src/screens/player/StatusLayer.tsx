// The player's error and offline layer: what went wrong, with Retry (when a reload can help) and Back.

import { useEffect } from 'react';
import { useLocalisation } from '../../i18n';
import { Icon } from '../Icon';

export function StatusLayer(p: { tone: 'error'; title: string; hint: string; onRetry?: () => void; onBack(): void }) {
  const { t } = useLocalisation();
  const hasRetry = p.onRetry !== undefined;
  useEffect(() => {
    const timer = setTimeout(() => {
      const el = document.querySelector<HTMLElement>('.pl-error [data-sn-autofocus]');
      el?.focus({ preventScroll: true });
    }, 30);
    return () => clearTimeout(timer);
  }, [hasRetry, p.title]);
  return (
    <div className={`pl-error pl-error--${p.tone}`} role="alert">
      <Icon name="alert" size={64} />
      <div className="pl-error__title">{p.title}</div>
      <div className="pl-error__hint">{p.hint}</div>
      <div className="pl-error__buttons">
        {p.onRetry && (
          <button type="button" className="btn" data-sn="" data-sn-autofocus="" data-pl="retry" onClick={p.onRetry}>
            {t('retry')}
          </button>
        )}
        <button type="button" className="btn" data-sn="" data-sn-autofocus={p.onRetry ? undefined : ''} data-pl="back" onClick={p.onBack}>
          {t('back')}
        </button>
      </div>
    </div>
  );
}
