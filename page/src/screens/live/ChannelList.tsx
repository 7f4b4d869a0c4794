import { memo, useCallback, type FocusEvent, type MouseEvent, type Ref, type UIEvent } from 'react';
import { nowAndNext, type EpgEntry } from '../../core/epg';
import type { LiveChannel } from '../../core/m3u';
import { useLocalisation } from '../../i18n';
import { EmptyState } from '../EmptyState';
import { Icon } from '../Icon';
import { RemoteImage } from '../RemoteImage';

export interface ChannelListProps {
  listRef: Ref<HTMLDivElement>;
  channels: readonly LiveChannel[];
  /** Rows drawn (the rest wait for paging). */
  limit: number;
  /** The pane's channel, by position. */
  paneIndex: number;
  favs: ReadonlySet<string>;
  /** The programmes kept for a channel (undefined when none were fetched); read on every redraw. */
  epgOf(ch: LiveChannel): readonly EpgEntry[] | undefined;
  /** Epoch seconds of the now/next clock. */
  now: number;
  /** Changes when a programme list arrives, so rows read the cache again. */
  epgTick: number;
  onRowFocus(index: number): void;
  onActivate(index: number): void;
  onScrollNearEnd(): void;
}

interface RowProps {
  ch: LiveChannel;
  index: number;
  selected: boolean;
  fav: boolean;
  epgOf(ch: LiveChannel): readonly EpgEntry[] | undefined;
  now: number;
  epgTick: number;
  onActivate(index: number): void;
}

/** What a row shows of the programme on air, from the cache only. */
function onAir(list: readonly EpgEntry[] | undefined, now: number): { title: string; progress: number } | null {
  if (!list || list.length === 0) return null;
  const nn = nowAndNext(list, now, 0);
  return nn.acum ? { title: nn.acum.title, progress: nn.progres } : null;
}

const ChannelRow = memo(function ChannelRow({ ch, index, selected, fav, epgOf, now, onActivate }: RowProps) {
  const { t } = useLocalisation();
  const programme = onAir(epgOf(ch), now);
  const label = `${index + 1}. ${ch.label}` + (fav ? ', ' + t('favorite') : '');
  // Enter arrives as a synthesised click (no pointer detail); a mouse click only focuses the row.
  const click = (e: MouseEvent) => {
    if (e.detail === 0) onActivate(index);
  };
  return (
    <div
      role="option"
      className={selected ? 'lv-ch is-selected' : 'lv-ch'}
      data-sn=""
      tabIndex={0}
      data-sn-lung=""
      data-sn-id={'ch-' + ch.id}
      data-ch={ch.id}
      data-i={index}
      aria-selected={selected ? 'true' : 'false'}
      aria-label={label}
      onClick={click}
      onDoubleClick={() => onActivate(index)}
    >
      <span className="lv-ch__logo">
        <RemoteImage src={ch.logo} fallback={<Icon name="live" size={52} />} />
      </span>
      <span className="lv-ch__text">
        <span className="lv-ch__title">{ch.label}</span>
        {programme ? (
          <>
            <span className="lv-ch__now">{programme.title}</span>
            <span className="lv-progress lv-progress--row" aria-hidden="true">
              <span style={{ width: `${Math.round(programme.progress * 1000) / 10}%` }} />
            </span>
          </>
        ) : null}
      </span>
      {fav ? (
        <span className="lv-ch__fav" aria-hidden="true">
          ★
        </span>
      ) : null}
      <span className="lv-ch__pos mono" aria-hidden="true">
        {index + 1}
      </span>
    </div>
  );
});

/** The middle column's list panel "canale": the drawn rows, the paging line or the empty state. */
export const ChannelList = memo(function ChannelList(props: ChannelListProps) {
  const { t } = useLocalisation();
  const { channels, limit, paneIndex, favs, epgOf, now, epgTick, onRowFocus, onActivate, onScrollNearEnd } = props;

  const focus = useCallback(
    (e: FocusEvent<HTMLDivElement>) => {
      const row = (e.target as HTMLElement).closest<HTMLElement>('[data-i]');
      if (row) onRowFocus(Number(row.dataset.i));
    },
    [onRowFocus],
  );
  const scroll = useCallback(
    (e: UIEvent<HTMLDivElement>) => {
      const el = e.currentTarget;
      if (el.scrollHeight - el.scrollTop - el.clientHeight <= el.clientHeight) onScrollNearEnd();
    },
    [onScrollNearEnd],
  );

  if (channels.length === 0) {
    return (
      <div className="lv-list lv-channels lv-channels--empty" ref={props.listRef}>
        <EmptyState title={t('no_channels')} hint={t('empty_group_hint')} />
      </div>
    );
  }
  const shown = Math.min(limit, channels.length);
  const rows: JSX.Element[] = new Array(shown);
  for (let i = 0; i < shown; i++) {
    const ch = channels[i];
    rows[i] = (
      <ChannelRow
        key={i + ':' + ch.id}
        ch={ch}
        index={i}
        selected={i === paneIndex}
        fav={favs.has(ch.id)}
        epgOf={epgOf}
        now={now}
        epgTick={epgTick}
        onActivate={onActivate}
      />
    );
  }
  return (
    <div
      className="lv-list lv-channels"
      role="listbox"
      aria-label={t('a11y_channels')}
      data-sn-panou="canale"
      ref={props.listRef}
      onFocus={focus}
      onScroll={scroll}
    >
      {rows}
      {shown < channels.length ? (
        <p className="lv-more" role="status">
          {t('scroll_more', { shown, total: channels.length })}
        </p>
      ) : null}
    </div>
  );
});
