import { memo } from 'react';
import { formatClock, nowAndNext, type EpgEntry } from '../../core/epg';
import type { LiveChannel } from '../../core/m3u';
import { useLocalisation } from '../../i18n';
import { Icon } from '../Icon';
import { RemoteImage } from '../RemoteImage';

export interface ChannelPaneProps {
  channel: LiveChannel | null;
  /** The programmes kept for a channel (undefined when none were fetched). */
  epgOf(ch: LiveChannel): readonly EpgEntry[] | undefined;
  now: number;
  /** Changes when a programme list arrives. */
  epgTick: number;
}

/** The right column: the focused channel large, with the programme on air and the next four. */
export const ChannelPane = memo(function ChannelPane({ channel, epgOf, now }: ChannelPaneProps) {
  const { t } = useLocalisation();
  if (!channel) return <div className="lv-pane" aria-hidden="true" />;
  const list = epgOf(channel);
  const nn = list ? nowAndNext(list, now, 4) : null;
  const liveText = t('tile_live').toUpperCase();
  return (
    <div className="lv-pane" aria-live="polite">
      <div className="lv-pane__halo">
        <div className="lv-pane__logo">
          {/* A logo that fails to load leaves the slot empty; no logo at all shows the live icon. */}
          <RemoteImage key={channel.id} src={channel.logo} alt="" fallback={<Icon name="live" size={120} />} errorFallback={null} />
        </div>
      </div>
      <h2 className="lv-pane__title">{channel.label}</h2>
      <p className="lv-pane__live">
        <span className="lv-pane__dot" aria-hidden="true" />
        {liveText}
      </p>
      {nn?.acum ? (
        <div className="lv-pane__now">
          <p className="lv-pane__programme">{nn.acum.title}</p>
          <p className="lv-pane__time mono">
            {formatClock(nn.acum.start)} – {formatClock(nn.acum.stop)}
          </p>
          <span className="lv-progress" aria-hidden="true">
            <span style={{ width: `${Math.round(nn.progres * 1000) / 10}%` }} />
          </span>
        </div>
      ) : list ? (
        <p className="lv-pane__none">{t('no_epg')}</p>
      ) : null}
      {nn && nn.urmeaza.length > 0 ? (
        <div className="lv-pane__next">
          <p className="lv-pane__next-head">{t('epg_up_next').toUpperCase()}</p>
          <ul>
            {nn.urmeaza.map((e) => (
              <li key={e.start + ':' + e.title}>
                <span className="mono">{formatClock(e.start)}</span>
                <span>{e.title}</span>
              </li>
            ))}
          </ul>
        </div>
      ) : null}
    </div>
  );
});
