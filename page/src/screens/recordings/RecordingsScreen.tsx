// The recordings library: what was recorded and what is scheduled, newest first, with the folder's
// free space. Enter on a recording plays it in the application's player (resuming like a film);
// the button beside it deletes it (after a confirmation) or cancels a scheduled one.

import { useEffect, useRef, useState } from 'react';
import { sizeText } from '../../core/record/rules';
import { useLocalisation, type TextKey } from '../../i18n';
import type { Recording } from '../../platform/hostApi';
import { RECORDING_SCHEME } from '../../platform/recordingUrl';
import { usePlayerOverlay } from '../player/overlay';
import type { ScreenProps } from '../routes';
import { Spinner } from '../Spinner';
import { useBackHandler } from '../useBackHandler';
import { useRestoreFocus } from '../useRestoreFocus';
import { cancelScheduled, deleteRecording, reasonText, refreshRecordings, useRecordings } from './service';
import '../../styles/settings.css';
import '../../styles/recordings.css';
import { ConfirmDialog } from '../ConfirmDialog';

const STATE_TEXT: Record<Recording['state'], TextKey> = {
  scheduled: 'rec_state_scheduled',
  recording: 'rec_state_recording',
  done: 'rec_state_done',
  partial: 'rec_state_partial',
  missed: 'rec_state_missed',
  failed: 'rec_state_failed',
};

/** Scheduled ones first (soonest first), then the rest newest first. */
export function libraryOrder(items: readonly Recording[]): Recording[] {
  const upcoming = items.filter((r) => r.state === 'scheduled').sort((a, b) => a.start - b.start);
  const rest = items.filter((r) => r.state !== 'scheduled').sort((a, b) => b.start - a.start);
  return [...upcoming, ...rest];
}

const playable = (r: Recording) => (r.state === 'done' || r.state === 'partial' || r.state === 'recording') && r.file !== null;

function durationText(r: Recording): string {
  const secs = r.state === 'scheduled' && r.end !== null ? (r.end - r.start) / 1000 : r.seconds;
  if (secs < 60) return `${Math.max(0, Math.round(secs))} s`;
  const m = Math.round(secs / 60);
  return m >= 60 ? `${Math.floor(m / 60)} h ${m % 60} min` : `${m} min`;
}

export function RecordingsScreen({ goHome }: ScreenProps) {
  const { t, locale } = useLocalisation();
  const list = useRecordings();
  const [failed, setFailed] = useState(false);
  const [confirm, setConfirm] = useState<Recording | null>(null);
  const [playing, setPlaying] = useState<Recording | null>(null);
  const returnTo = useRef<string | null>(null);

  useEffect(() => {
    refreshRecordings().then(
      (l) => setFailed(l === null),
      () => setFailed(true),
    );
  }, []);

  // Sizes and lengths grow without events while something records: the list is read again.
  const recording = list?.items.some((r) => r.state === 'recording') ?? false;
  useEffect(() => {
    if (!recording) return;
    const timer = setInterval(() => void refreshRecordings().catch(() => {}), 2000);
    return () => clearInterval(timer);
  }, [recording]);

  useBackHandler(() => {
    if (confirm) setConfirm(null);
    else goHome();
    return true;
  });
  useRestoreFocus(60);

  usePlayerOverlay(
    playing?.id ?? '',
    playing
      ? {
          url: RECORDING_SCHEME + playing.id,
          title: playing.title,
          live: false,
          resume: { kind: 'recording', id: playing.id, name: playing.title },
          onClose: () => setPlaying(null),
          returnFocus: () => focusById(returnTo.current),
        }
      : null,
  );

  const when = (ms: number) =>
    new Date(ms).toLocaleString(locale, { weekday: 'short', day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
  const items = list ? libraryOrder(list.items) : [];

  return (
    <div className="safe st st--recordings" data-screen="recordings">
      <header className="st__top">
        <button type="button" className="btn st__back" data-sn="" data-sn-id="rec-back" tabIndex={0} onClick={goHome}>
          {'‹ '}
          {t('back')}
        </button>
        <h1 className="st__title">{t('tile_recordings')}</h1>
      </header>
      <div className="st__content st__content--column" data-sn-panou="continut">
        {list ? <p className="st-hint rec__free">{t('rec_free', { free: sizeText(list.freeBytes), folder: list.folder })}</p> : null}
        {!list && !failed ? <Spinner /> : null}
        {failed ? <p className="st-hint">{reasonText(null)}</p> : null}
        {list && items.length === 0 ? <p className="st-hint rec__empty">{t('rec_empty')}</p> : null}
        {items.map((r, i) => (
          <div key={r.id} className={`rec-row rec-row--${r.state}`} data-rec-id={r.id}>
            <button
              type="button"
              className="st-row st-row--action rec-row__main"
              data-sn=""
              data-sn-id={`rec-${r.id}`}
              {...(i === 0 ? { 'data-sn-autofocus': '' } : {})}
              tabIndex={0}
              aria-disabled={!playable(r)}
              onClick={() => {
                if (!playable(r)) return;
                returnTo.current = `rec-${r.id}`;
                setPlaying(r);
              }}
            >
              <span className="rec-row__text">
                <span className="rec-row__title">{r.title}</span>
                <span className="rec-row__meta">
                  {r.channel} · {when(r.start)} · {durationText(r)}
                  {r.bytes > 0 ? ` · ${sizeText(r.bytes)}` : ''}
                  {r.reason && r.state !== 'done' ? ` · ${reasonText(r.reason)}` : ''}
                </span>
              </span>
              <span className={`rec-state rec-state--${r.state}`}>{t(STATE_TEXT[r.state])}</span>
            </button>
            {r.state === 'scheduled' ? (
              <button
                type="button"
                className="btn rec-row__side"
                data-sn=""
                data-sn-id={`rec-cancel-${r.id}`}
                tabIndex={0}
                onClick={() => void cancelScheduled(r.id)}
              >
                {t('rec_cancel')}
              </button>
            ) : r.state !== 'recording' ? (
              <button
                type="button"
                className="btn rec-row__side"
                data-sn=""
                data-sn-id={`rec-delete-${r.id}`}
                tabIndex={0}
                onClick={() => {
                  returnTo.current = `rec-${r.id}`;
                  setConfirm(r);
                }}
              >
                {t('rec_delete')}
              </button>
            ) : null}
          </div>
        ))}
      </div>
      {confirm ? (
        <ConfirmDelete
          recording={confirm}
          onClose={() => setConfirm(null)}
          onDelete={() => {
            setConfirm(null);
            void deleteRecording(confirm.id);
          }}
        />
      ) : null}
    </div>
  );
}

function focusById(id: string | null): void {
  if (!id) return;
  const el = document.querySelector<HTMLElement>(`[data-sn-id="${CSS.escape(id)}"]`);
  el?.focus();
}

const DELETE_IDS = { title: 'rec-del-title', no: 'rec-del-no', yes: 'rec-del-yes' };

function ConfirmDelete({ recording, onClose, onDelete }: { recording: Recording; onClose(): void; onDelete(): void }) {
  const { t } = useLocalisation();
  return (
    <ConfirmDialog
      ids={DELETE_IDS}
      title={t('rec_confirm_delete', { title: recording.title })}
      noLabel={t('exit_no')}
      yesLabel={t('rec_delete')}
      onNo={onClose}
      onYes={onDelete}
    />
  );
}
