// The band over a live channel: number, logo, name, the programme on air and the next one.

import { useEffect, useState } from 'react';
import { elapsedText } from '../../core/record/rules';
import '../../styles/recordings.css';
import { useLocalisation } from '../../i18n';
import { Icon } from '../Icon';
import { ChannelLogo } from './ChannelLogo';
import type { QueueItem } from './types';

export function LiveBand(p: {
  item: QueueItem;
  number: number;
  now: string;
  next: string;
  resolution: string;
  queueLength: number;
  osdWindow: boolean;
  onOptions(): void;
  /** Epoch ms the channel's recording started; null when it is not recording. */
  recordingSince?: number | null;
}) {
  const { t } = useLocalisation();
  return (
    <div className="live-band">
      <span className="live-band__num">{p.number}</span>
      {p.item.logo ? (
        <ChannelLogo className="live-band__logo" src={p.item.logo} title={p.item.title} />
      ) : (
        <Icon name="live" size={56} className="live-band__logo" />
      )}
      <div className="live-band__text">
        <div className="live-band__title">{p.item.title}</div>
        {p.now && <div className="live-band__now">{p.now}</div>}
        {p.next && <div className="live-band__next">{p.next}</div>}
      </div>
      <div className="live-band__right">
        {p.recordingSince != null && <RecordingMark since={p.recordingSince} />}
        {p.resolution && <span className="live-band__res">{p.resolution}</span>}
        {p.queueLength > 0 && (
          <span className="live-band__hint">
            <span className="keycap">OK</span> {t('bar_channels', { n: p.queueLength })}
          </span>
        )}
        {p.osdWindow ? (
          <span className="live-band__hint live-band__hint--click" role="button" onClick={p.onOptions}>
            <span className="keycap">O</span> {t('opt_hint')}
          </span>
        ) : (
          <span className="live-band__hint">
            <span className="keydot keydot--blue" /> {t('opt_hint')}
          </span>
        )}
      </div>
    </div>
  );
}

/** The red dot and the time recorded so far, counted each second. */
function RecordingMark({ since }: { since: number }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <span className="rec-dot live-band__rec" role="status">
      {elapsedText(now - since)}
    </span>
  );
}
