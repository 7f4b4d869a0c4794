import type { LineGuideView } from '../../core/guide';
import { useLocalisation } from '../../i18n';

/** A byte count as people read it: 850 kB, 12.4 MB. */
export function sizeText(bytes: number): string {
  if (bytes < 1_000_000) return Math.max(0, Math.round(bytes / 1000)) + ' kB';
  return (Math.round(bytes / 100_000) / 10).toFixed(1) + ' MB';
}

/** Where a guide comes from, short enough for one line: its host and the end of its path. */
export function sourceName(url: string): string {
  try {
    const u = new URL(url);
    const file = u.pathname.split('/').filter(Boolean).pop() ?? '';
    return u.host + (file ? '/…/' + file : '');
  } catch {
    return url;
  }
}

/** The guide's reading in progress and the sources that failed, one line each. */
export function GuideStatus({ view }: { view: LineGuideView | undefined }) {
  const { t } = useLocalisation();
  if (!view) return null;
  const bytes = view.sources.reduce((n, s) => n + (s.state === 'loading' ? s.bytes : 0), 0);
  const failed = view.sources.filter((s) => s.error !== undefined);
  if (!view.loading && failed.length === 0) return null;
  return (
    <div className="guide-status" role="status" data-guide-status="">
      {view.loading ? (
        <p className="guide-status__loading">{t('guide_loading', { size: bytes > 0 ? sizeText(bytes) : '' }).trim()}</p>
      ) : null}
      {failed.map((s) => (
        <p key={s.url} className="guide-status__error">
          {t('guide_source_failed', { source: sourceName(s.url), error: s.error ?? '' })}
        </p>
      ))}
    </div>
  );
}
