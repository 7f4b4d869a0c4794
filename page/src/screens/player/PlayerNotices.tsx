// The small panels over the picture: the channel number being typed, the information panel and
// the next-episode countdown.

import { useLocalisation } from '../../i18n';
import type { PlaybackStats } from '../../playback/types';

export function PlayerNotices(p: {
  typed: string;
  typedTitle: string;
  /** The statistics when the information panel is open, else null. */
  info: PlaybackStats | null;
  /** Seconds of the next-episode countdown, or null while it does not show. */
  countdown: number | null;
  nextTitle: string;
}) {
  const { t } = useLocalisation();
  const stats = p.info;
  const infoRows = stats
    ? [
        stats.net ? `${t('mi_network')}: ${stats.net}` : '',
        stats.resolution ? `${t('mi_video')}: ${stats.resolution}` : '',
        stats.bitrate ? `${t('mi_bitrate')}: ${stats.bitrate}` : '',
      ].filter(Boolean)
    : [];
  return (
    <>
      {p.typed && (
        <div className="pl-digits" aria-live="polite">
          <span className="pl-digits__num">{p.typed}</span>
          <span className="pl-digits__title">{p.typedTitle}</span>
        </div>
      )}
      {stats && (
        <div className="pl-info">
          <div className="pl-info__title">{t('media_info')}</div>
          {infoRows.length ? infoRows.map((r) => <div key={r}>{r}</div>) : <div>—</div>}
        </div>
      )}
      {p.countdown !== null && (
        <div className="pl-countdown">
          <div className="pl-countdown__n">{t('next_ep_in', { n: p.countdown })}</div>
          <div className="pl-countdown__title">{p.nextTitle}</div>
          <div className="pl-countdown__hint">{t('next_ep_hint')}</div>
        </div>
      )}
    </>
  );
}
