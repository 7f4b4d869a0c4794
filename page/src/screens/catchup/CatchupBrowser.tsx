// The catch-up browser: the channels whose panel keeps an archive on the left, the recorded
// programmes of the selected channel on the right, newest first. A programme plays through the
// panel's timeshift address for its start and length.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useParental, useUnlockVersion, isLocked } from '../../core/parental';
import { panelApi, timeshiftUrl, type XtreamSession } from '../../core/xtream';
import { useLocalisation } from '../../i18n';
import { restoreFocus } from '../../nav';
import { EmptyState } from '../EmptyState';
import { Icon } from '../Icon';
import { indexChannels, lockedGroupIds } from '../live/model';
import { useLiveList } from '../live/useLiveList';
import { usePlayerOverlay } from '../player/overlay';
import { RemoteImage } from '../RemoteImage';
import type { ScreenProps } from '../routes';
import { Spinner } from '../Spinner';
import { useBackHandler } from '../useBackHandler';
import { archiveDate, archiveProgrammes, catchupChannels, type ArchiveProgramme, type CatchupChannel } from './model';
import '../../styles/catchup.css';

type Archive = { sid: number; status: 'loading' } | { sid: number; status: 'ready'; programmes: ArchiveProgramme[] };

function BackButton({ onBack }: { onBack(): void }) {
  const { t } = useLocalisation();
  return (
    <button className="btn" data-sn="" tabIndex={0} data-sn-autofocus="" data-sn-id="catchup-back" onClick={onBack}>
      <Icon name="back" size={30} />
      {t('back')}
    </button>
  );
}

/** The "no_archive" message with a Back button (initial focus). */
function NoArchive({ onBack }: { onBack(): void }) {
  const { t } = useLocalisation();
  useEffect(() => {
    const timer = setTimeout(restoreFocus, 50);
    return () => clearTimeout(timer);
  }, []);
  return (
    <div className="safe cu cu--state" data-screen="catchup">
      <EmptyState icon="catchup" title={t('no_archive')}>
        <BackButton onBack={onBack} />
      </EmptyState>
    </div>
  );
}

export function CatchupBrowser(props: ScreenProps) {
  const { device, goHome, isXtream } = props;
  const session = device.line?.kind === 'xc' ? device.line.session : null;
  useBackHandler(() => {
    goHome();
    return true;
  });
  if (!isXtream || !session) return <NoArchive onBack={goHome} />;
  return <Catchup {...props} session={session} />;
}

function Catchup({ device, goHome, session }: ScreenProps & { session: XtreamSession }) {
  const { t, locale } = useLocalisation();
  const { load } = useLiveList(device.line);
  const parental = useParental();
  const unlockVersion = useUnlockVersion();

  const list = load.status === 'ready' ? load.list : null;
  const channels = useMemo(() => {
    if (!list) return [];
    const locked = lockedGroupIds(list, indexChannels(list), isLocked);
    return catchupChannels(list, locked, parental.enabled);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- parental.enabled and unlockVersion mark the changes of the lock state isLocked reads
  }, [list, parental.enabled, unlockVersion]);

  const [selectedSid, setSelectedSid] = useState<number | null>(null);
  const selected = selectedSid === null ? null : (channels.find((c) => c.sid === selectedSid) ?? null);
  const [archive, setArchive] = useState<Archive | null>(null);
  const [playing, setPlaying] = useState<{ url: string; title: string } | null>(null);
  const wanted = useRef<number | null>(null);

  // A selected channel that left the list (parental control, a reload) is deselected.
  useEffect(() => {
    if (selectedSid !== null && !selected) setSelectedSid(null);
  }, [selectedSid, selected]);

  const select = useCallback(
    (ch: CatchupChannel) => {
      if (wanted.current === ch.sid) return;
      wanted.current = ch.sid;
      setSelectedSid(ch.sid);
      setArchive({ sid: ch.sid, status: 'loading' });
      // Asked directly each time: the archive changes as programmes end.
      panelApi.simpleDataTable(session, ch.sid).then(
        (answer) => {
          if (wanted.current === ch.sid)
            setArchive({ sid: ch.sid, status: 'ready', programmes: archiveProgrammes(answer, Date.now() / 1000) });
        },
        () => {
          if (wanted.current === ch.sid) setArchive({ sid: ch.sid, status: 'ready', programmes: [] });
        },
      );
    },
    [session],
  );
  useEffect(() => {
    if (!selected) wanted.current = null;
  }, [selected]);

  const choose = useCallback(
    (ch: CatchupChannel, p: ArchiveProgramme) => {
      const url = timeshiftUrl(session, ch.sid, p.startTxt, p.minutes);
      // Token accounts have no timeshift address: nothing happens.
      if (!url) return;
      setPlaying({ url, title: ch.name + ' · ' + p.title });
    },
    [session],
  );

  const closePlayer = useCallback(() => setPlaying(null), []);
  usePlayerOverlay(playing?.url ?? '', playing ? { url: playing.url, title: playing.title, live: false, onClose: closePlayer } : null);

  const covered = playing !== null;
  useEffect(() => {
    if (covered) return;
    const timer = setTimeout(restoreFocus, 50);
    return () => clearTimeout(timer);
  }, [load.status, covered, selectedSid]);

  if (load.status === 'loading') {
    return (
      <div className="safe cu cu--state" data-screen="catchup">
        <Spinner size={64} />
      </div>
    );
  }
  // A failed load counts as no catch-up channel at all.
  if (channels.length === 0) return <NoArchive onBack={goHome} />;

  const shown = archive && selected && archive.sid === selected.sid ? archive : null;
  let pane: JSX.Element;
  if (!selected) pane = <p className="cu-note">{t('pick_program')}</p>;
  else if (!shown || shown.status === 'loading')
    pane = (
      <div className="cu-note">
        <Spinner />
      </div>
    );
  else if (shown.programmes.length === 0) pane = <p className="cu-note">{t('no_archive')}</p>;
  else
    pane = (
      <>
        {shown.programmes.map((p) => (
          <div
            key={p.start}
            className="cu-prog"
            role="option"
            aria-selected="false"
            data-sn=""
            tabIndex={0}
            data-sn-id={`cu-p-${selected.sid}-${p.start}`}
            data-cu-start={p.start}
            onClick={() => choose(selected, p)}
          >
            <span className="cu-prog__title">{'▶ ' + (p.title === '' ? '—' : p.title)}</span>
            <span className="cu-prog__date mono">{archiveDate(p.start, locale)}</span>
          </div>
        ))}
      </>
    );

  return (
    <>
      <div className="safe cu" data-screen="catchup" hidden={covered}>
        <section className="cu-col cu-col--channels">
          <header className="cu-head">
            <Icon name="catchup" size={44} />
            <h1 className="cu-head__title">{t('catchup_channels') + ' (' + channels.length + ')'}</h1>
          </header>
          <div className="cu-list" role="listbox" aria-label={t('a11y_channels')} data-sn-panou="canale">
            {channels.map((ch, i) => {
              const isSelected = selected?.sid === ch.sid;
              return (
                <div
                  key={ch.id}
                  role="option"
                  className={isSelected ? 'cu-ch is-selected' : 'cu-ch'}
                  aria-selected={isSelected ? 'true' : 'false'}
                  data-sn=""
                  tabIndex={0}
                  data-sn-id={'cu-ch-' + ch.sid}
                  {...(i === 0 ? { 'data-sn-autofocus': '' } : {})}
                  onFocus={() => select(ch)}
                  onClick={() => select(ch)}
                >
                  <span className="cu-ch__logo">
                    <RemoteImage src={ch.logo} fallback={<span className="cu-ch__tv">TV</span>} />
                  </span>
                  <span className="cu-ch__text">
                    <span className="cu-ch__name">{ch.name}</span>
                    <span className="cu-ch__cat">{ch.categoryName}</span>
                  </span>
                </div>
              );
            })}
          </div>
        </section>
        <section className="cu-col cu-col--programmes">
          <div className="cu-list cu-programmes" role="listbox" aria-label={t('a11y_archive_programs')} data-sn-panou="programe">
            {pane}
          </div>
        </section>
      </div>
    </>
  );
}
