import { memo, type MouseEvent } from 'react';
import type { EpgEntry } from '../../core/epg';
import { formatClock } from '../../core/epg';
import type { LiveChannel } from '../../core/m3u';
import { hasReminder } from '../../core/reminders';
import { useLocalisation } from '../../i18n';
import { guideSource, scheduledFor } from '../recordings/service';
import { RemoteImage } from '../RemoteImage';
import {
  CHANNEL_COL_PX,
  GRID_PX,
  HEADER_PX,
  NO_EPG_PX,
  ROW_PX,
  axisLabels,
  elapsedShare,
  isOnAir,
  nowLineLeft,
  programmeCells,
} from './layout';

export interface GuideRowProps {
  ch: LiveChannel;
  index: number;
  /** The channel's programmes; undefined while they have not arrived. */
  entries: readonly EpgEntry[] | undefined;
  start: number;
  now: number;
  /** Grows with every reminder change, so the marks are drawn again. */
  reminders: number;
  /** Grows with every change of the recordings, so the recording marks are drawn again. */
  recordings?: number;
  autofocus: boolean;
  /**
   * The row is near the view: its cells take part in arrow-key navigation. Rows further away
   * carry `data-sn-off`, so an arrow key measures a few hundred cells rather than thousands.
   */
  navigable: boolean;
  onPlay(index: number): void;
}

// Enter arrives as a synthesised click; a click plays as well.
function player(index: number, onPlay: (i: number) => void) {
  return (e: MouseEvent) => {
    e.preventDefault();
    onPlay(index);
  };
}

export const GuideRow = memo(function GuideRow({ ch, index, entries, start, now, autofocus, navigable, onPlay }: GuideRowProps) {
  const { t } = useLocalisation();
  const play = player(index, onPlay);
  const off = navigable ? {} : { 'data-sn-off': '' };
  const sid = ch.sid ?? ch.id;
  const source = guideSource(sid);
  let programmes: JSX.Element | JSX.Element[];
  if (entries === undefined) {
    programmes = (
      <span className="epg-wait" aria-hidden="true">
        …
      </span>
    );
  } else {
    const cells = programmeCells(entries, start);
    if (cells.length === 0) {
      programmes = (
        <div
          className="epg-prog epg-prog--none"
          data-sn=""
          {...off}
          tabIndex={0}
          data-sn-id={`epg-none-${sid}`}
          style={{ left: 0, width: NO_EPG_PX }}
          onClick={play}
        >
          <span className="epg-prog__title">{t('no_epg')}</span>
        </div>
      );
    } else {
      programmes = cells.map((c) => {
        const e = c.entry;
        const title = e.title === '' ? '—' : e.title;
        const marked = hasReminder(sid, e.start);
        const recorded = source !== null && scheduledFor(source, e) !== undefined;
        const from = formatClock(e.start);
        const to = formatClock(e.stop);
        const onAir = isOnAir(e, now);
        return (
          <div
            key={e.start + ':' + e.stop}
            className={onAir ? 'epg-prog is-now' : 'epg-prog'}
            data-sn=""
            {...off}
            tabIndex={0}
            data-sn-id={`epg-p-${sid}-${e.start}`}
            data-prog-sid={String(sid)}
            data-prog-start={String(e.start)}
            data-prog-stop={String(e.stop)}
            data-prog-titlu={e.title}
            data-prog-canal={ch.label}
            aria-label={ch.label + ': ' + t('a11y_program', { title, from, to })}
            style={{ left: c.left, width: c.width }}
            onClick={play}
          >
            <span className="epg-prog__title">
              {recorded ? <span className="rec-dot epg-prog__rec" aria-label={t('rec_state_scheduled')} /> : null}
              {marked ? '⏰ ' + title : title}
            </span>
            <span className="epg-prog__time mono">{from + ' – ' + to}</span>
            {onAir ? (
              <span className="epg-prog__progress" aria-hidden="true">
                <span style={{ width: `${Math.round(elapsedShare(e, now) * 1000) / 10}%` }} />
              </span>
            ) : null}
          </div>
        );
      });
    }
  }
  return (
    <div className="epg-row" style={{ height: ROW_PX }} data-row={index}>
      {/* The sticky, opaque holder keeps scrolled programmes from showing through the focus tint. */}
      <div className="epg-ch-hold" style={{ width: CHANNEL_COL_PX }}>
        <div
          className="epg-ch"
          data-sn=""
          {...off}
          tabIndex={0}
          data-sn-id={`epg-ch-${sid}`}
          data-epg-ch={index}
          aria-label={`${index + 1}. ${ch.label}`}
          {...(autofocus ? { 'data-sn-autofocus': '' } : {})}
          onClick={play}
        >
          <span className="epg-ch__pos mono">{index + 1}</span>
          <span className="epg-ch__logo">
            <RemoteImage src={ch.logo} fallback={<span className="epg-ch__tv">TV</span>} />
          </span>
          <span className="epg-ch__name">{ch.label}</span>
        </div>
      </div>
      <div className="epg-progs" style={{ width: GRID_PX }}>
        {programmes}
      </div>
    </div>
  );
});

/** The sticky time header: a corner over the channel column and a label every 30 minutes. */
export const TimeAxis = memo(function TimeAxis({ start }: { start: number }) {
  const labels = axisLabels(start);
  return (
    <div className="epg-axis" style={{ height: HEADER_PX, width: CHANNEL_COL_PX + GRID_PX }} aria-hidden="true">
      <div className="epg-axis__corner" style={{ width: CHANNEL_COL_PX }} />
      <div className="epg-axis__labels" style={{ width: GRID_PX }}>
        {labels.map((l) => (
          <span key={l.left} className="epg-axis__label mono" style={{ left: l.left }}>
            {l.text}
          </span>
        ))}
      </div>
    </div>
  );
});

/** The green now line over the rows, with its round cap in the header. */
export function NowLine({ now, start, height }: { now: number; start: number; height: number }) {
  const left = nowLineLeft(now, start);
  if (left > CHANNEL_COL_PX + GRID_PX) return null;
  return (
    <div className="epg-now" style={{ left, height }} aria-hidden="true">
      <span className="epg-now__cap" />
    </div>
  );
}
