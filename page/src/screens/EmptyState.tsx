import type { ReactNode } from 'react';
import { Icon, type IconName } from './Icon';

export interface EmptyStateProps {
  icon?: IconName;
  title: string;
  hint?: string;
  tone?: 'info' | 'error';
  /** Buttons under the text (already carrying their navigation attributes). */
  children?: ReactNode;
}

/** The centred message for an empty list or a failure, with optional actions. */
export function EmptyState({ icon, title, hint, tone = 'info', children }: EmptyStateProps) {
  const error = tone === 'error';
  return (
    <div className={error ? 'empty-state empty-state--error' : 'empty-state'} role={error ? 'alert' : 'status'}>
      <Icon name={icon ?? (error ? 'alert' : 'empty')} size={84} className="empty-state__icon" />
      <p className="empty-state__title">{title}</p>
      {hint ? <p className="empty-state__hint">{hint}</p> : null}
      {children ? <div className="empty-state__actions">{children}</div> : null}
    </div>
  );
}
