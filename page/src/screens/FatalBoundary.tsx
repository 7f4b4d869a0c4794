import { Component, type ErrorInfo, type ReactNode } from 'react';
import { t } from '../i18n';

interface State {
  error: Error | null;
}

/** Catches a rendering failure anywhere below and offers a reload instead of a blank window. */
export class FatalBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };
  private button: HTMLButtonElement | null = null;

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[fatal]', error, info.componentStack);
  }

  // The boundary may catch while it is still mounting or on a later update; focus the restart
  // button in both cases so the remote has something to press.
  componentDidMount(): void {
    this.button?.focus({ preventScroll: true });
  }

  componentDidUpdate(): void {
    this.button?.focus({ preventScroll: true });
  }

  render(): ReactNode {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="fatal">
        <div className="empty-state" role="alert">
          <p className="empty-state__title">{t('fatal_title')}</p>
          <p className="empty-state__hint">{t('fatal_hint')}</p>
          <p className="fatal__message">{String(error.message ?? '').slice(0, 200)}</p>
          <div className="empty-state__actions">
            <button
              className="btn"
              data-sn=""
              data-sn-autofocus=""
              tabIndex={0}
              ref={(el) => {
                this.button = el;
              }}
              onClick={() => location.reload()}
            >
              {t('fatal_restart')}
            </button>
          </div>
        </div>
      </div>
    );
  }
}
