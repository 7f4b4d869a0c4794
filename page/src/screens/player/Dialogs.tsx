// The dialogs of the player: the options menu, the audio/subtitle track picker and the choice
// between two streams the account cannot open at once. All are focus traps that Back closes, with
// focus put back on their first (or active) row shortly after they open.

import { useEffect, useRef } from 'react';
import { useLocalisation } from '../../i18n';
import { pushFocusTrap, restoreFocus } from '../../nav';
import type { TrackInfo } from '../../playback/types';
import { useBackHandler } from '../useBackHandler';
import type { StreamOffer } from './useRecordNow';

function useModal(onClose: () => void, restoreMs: number) {
  const ref = useRef<HTMLDivElement>(null);
  useBackHandler(() => {
    onClose();
    return true;
  });
  useEffect(() => {
    const release = pushFocusTrap(ref.current);
    const timer = setTimeout(restoreFocus, restoreMs);
    return () => {
      clearTimeout(timer);
      release();
    };
  }, [restoreMs]);
  return ref;
}

export interface MenuRow {
  id: string;
  label: string;
  value: string;
  onSelect(): void;
}

export function OptionsMenu({ rows, onClose }: { rows: readonly MenuRow[]; onClose(): void }) {
  const { t } = useLocalisation();
  const ref = useModal(onClose, 40);
  return (
    <div className="pl-dialog pl-menu" ref={ref} role="dialog" aria-label={t('opt_title')}>
      <div className="pl-dialog__title">{t('opt_title')}</div>
      {rows.map((r, i) => (
        <button
          key={r.id}
          type="button"
          className="pl-row"
          data-sn=""
          data-sn-id={`opt-${r.id}`}
          data-opt={r.id}
          data-sn-autofocus={i === 0 ? '' : undefined}
          onClick={r.onSelect}
        >
          <span className="pl-row__label">{r.label}</span>
          <span className="pl-row__value">{r.value}</span>
        </button>
      ))}
    </div>
  );
}

export function TrackPicker({
  type,
  tracks,
  subtitlesOff,
  onPick,
  onClose,
}: {
  type: 'AUDIO' | 'TEXT';
  tracks: readonly TrackInfo[];
  subtitlesOff: boolean;
  /** −1 switches subtitles off. */
  onPick(index: number): void;
  onClose(): void;
}) {
  const { t } = useLocalisation();
  const ref = useModal(onClose, 40);
  const list = tracks.filter((x) => x.type === type);
  const anyActive = list.some((x) => x.activa);
  const rows: { index: number; label: string; active: boolean }[] = [];
  if (type === 'TEXT') rows.push({ index: -1, label: t('subtitles_off'), active: subtitlesOff || !anyActive });
  for (const x of list) rows.push({ index: x.index, label: x.label, active: x.activa && !(type === 'TEXT' && subtitlesOff) });
  const focusAt = Math.max(
    0,
    rows.findIndex((r) => r.active),
  );
  return (
    <div className="pl-dialog pl-tracks" ref={ref} role="dialog" aria-label={t(type === 'AUDIO' ? 'audio_track' : 'subtitle_track')}>
      <div className="pl-dialog__title">{t(type === 'AUDIO' ? 'audio_track' : 'subtitle_track')}</div>
      <div className="pl-tracks__list">
        {rows.map((r, i) => (
          <button
            key={`${r.index}`}
            type="button"
            className={`pl-row${r.active ? ' is-active' : ''}`}
            data-sn=""
            data-track={r.index}
            data-sn-autofocus={i === focusAt ? '' : undefined}
            aria-selected={r.active ? 'true' : undefined}
            onClick={() => onPick(r.index)}
          >
            <span className="pl-row__check">{r.active ? '✓' : ''}</span>
            <span className="pl-row__label">{r.label}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

/** Two streams the account cannot open at once: the user picks one. Back picks the first row. */
export function StreamOfferDialog({ offer }: { offer: StreamOffer }) {
  const ref = useModal(offer.onBack, 40);
  return (
    <div className="pl-dialog pl-menu pl-offer" ref={ref} role="dialog" aria-labelledby="pl-offer-title">
      <div className="pl-dialog__title" id="pl-offer-title">
        {offer.title}
      </div>
      <p className="pl-offer__text">{offer.text}</p>
      {offer.rows.map((r, i) => (
        <button
          key={r.id}
          type="button"
          className="pl-row"
          data-sn=""
          data-sn-id={`offer-${r.id}`}
          data-sn-autofocus={i === 0 ? '' : undefined}
          onClick={r.onSelect}
        >
          <span className="pl-row__label">{r.label}</span>
        </button>
      ))}
    </div>
  );
}
