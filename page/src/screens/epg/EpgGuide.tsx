// The TV guide: channels against a 12-hour time axis fixed when the guide opens. Rows are drawn
// 40 at a time and each drawn row asks once for its channel's programme table through the
// catalogue's 4-wide limiter; what is still queued there is dropped when the guide closes. Enter
// on a row plays the channel live; the green key on a programme sets or removes a reminder.

import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type FocusEvent,
  type UIEvent,
} from 'react';
import { parseEpgListings, type EpgEntry } from '../../core/epg';
import { guideEntries as listGuideEntries, lineGuidesVersion, requestGuideEntries, subscribeLineGuides } from '../../core/guide';
import type { LiveChannel } from '../../core/m3u';
import { isAdultName, isLocked, useParental, useUnlockVersion } from '../../core/parental';
import { toggleReminder, useRemindersVersion } from '../../core/reminders';
import {
  addSeriesRule,
  canRecord,
  followGuide,
  followListGuide,
  guideSource,
  removeSeriesRule,
  scheduleProgramme,
  scheduledFor,
  seriesRuleFor,
  stopRecording,
  useRecordingsVersion,
} from '../recordings/service';
import { hiddenGroups, useHiddenGroupsVersion } from '../../core/store';
import { cachedCatalogue, cancelQueuedEpg, liveUrl, panelErrorKey, type XtreamSession } from '../../core/xtream';
import { t as translateNow, useLocalisation } from '../../i18n';
import { keyAction, restoreFocus } from '../../nav';
import { EmptyState } from '../EmptyState';
import { Icon } from '../Icon';
import { usePlayerOverlay } from '../player/overlay';
import { useLockedGroupPrompt } from '../pin';
import type { ScreenProps } from '../routes';
import { Spinner } from '../Spinner';
import { showToast } from '../toasts';
import { useBackHandler } from '../useBackHandler';
import { allChannels, groupChannels, groupName, indexChannels, lockedGroupIds } from '../live/model';
import { GuideStatus } from '../live/GuideStatus';
import { useListGuide } from '../live/useListGuide';
import { useLiveList } from '../live/useLiveList';
import { GuideRow, NowLine, TimeAxis } from './GuideGrid';
import {
  CHANNEL_COL_PX,
  GRID_PX,
  HEADER_PX,
  ROWS_STEP,
  ROW_PX,
  navigableRows,
  rowsAfterFocus,
  rowsAfterScroll,
  scrollToShow,
  timelineStart,
} from './layout';
import { onGuidePlayRequest, takeGuidePlay, type GuidePlayRequest } from './playRequest';
import '../../styles/epg.css';

const ALL = '__all__';
const NO_CHANNELS: readonly LiveChannel[] = [];

interface Playing {
  url: string;
  title: string;
  /** Identity of the cell to focus again when the player closes. */
  focusId: string;
}

/** A programme table with titles trimmed before decoding, as the guide shows them. */
function guideEntries(answer: unknown): EpgEntry[] {
  const list = answer !== null && typeof answer === 'object' ? (answer as { epg_listings?: unknown }).epg_listings : undefined;
  if (!Array.isArray(list)) return [];
  return parseEpgListings({
    epg_listings: list.map((l: unknown) =>
      l !== null && typeof l === 'object' && typeof (l as { title?: unknown }).title === 'string'
        ? { ...(l as object), title: (l as { title: string }).title.trim() }
        : l,
    ),
  });
}

function BackButton({ id, onBack }: { id: string; onBack(): void }) {
  const { t } = useLocalisation();
  return (
    <button className="btn" data-sn="" tabIndex={0} data-sn-autofocus="" data-sn-id={id} onClick={onBack}>
      <Icon name="back" size={30} />
      {t('back')}
    </button>
  );
}

export function EpgGuide(props: ScreenProps) {
  const { device, goHome, isXtream } = props;
  const line = device.line;
  const session: XtreamSession | null = line?.kind === 'xc' ? line.session : null;
  // A plain list shows its XMLTV guides; it is told there is none once its list is read.
  if (line?.kind === 'm3u') return <Guide {...props} session={null} />;
  if (!isXtream || !session) return <NoGuide onBack={goHome} />;
  return <Guide {...props} session={session} />;
}

function NoGuide({ onBack }: { onBack(): void }) {
  const { t } = useLocalisation();
  return (
    <div className="safe epg epg--state" data-screen="epg">
      <EmptyState icon="epg" title={t('epg_only_xtream')}>
        <BackButton id="epg-back" onBack={onBack} />
      </EmptyState>
      <BackOnly onBack={onBack} />
    </div>
  );
}

function BackOnly({ onBack }: { onBack(): void }) {
  useBackHandler(() => {
    onBack();
    return true;
  });
  useEffect(() => {
    const timer = setTimeout(restoreFocus, 60);
    return () => clearTimeout(timer);
  }, []);
  return null;
}

/** The guide grid: the programmes of an Xtream line come from its panel, a plain list's from its XMLTV guides. */
function Guide({ device, goHome, session }: ScreenProps & { session: XtreamSession | null }) {
  const { t } = useLocalisation();
  const line = device.line;
  const { key, load } = useLiveList(line);
  const parental = useParental();
  const unlockVersion = useUnlockVersion();
  const hiddenVersion = useHiddenGroupsVersion();
  const remindersVersion = useRemindersVersion();
  const recordingsVersion = useRecordingsVersion();
  const prompt = useLockedGroupPrompt();

  // Fixed when the guide opens.
  const [start] = useState(() => timelineStart(Date.now()));
  const [category, setCategory] = useState(ALL);
  const [limit, setLimit] = useState(ROWS_STEP);
  const [playing, setPlaying] = useState<Playing | null>(null);
  const [tick, setTick] = useState(0);
  const [band, setBand] = useState(() => navigableRows(0, 1080));
  const gridRef = useRef<HTMLDivElement>(null);
  const savedScroll = useRef({ left: 0, top: 0 });
  const mounted = useRef(true);

  // Programme lists by stream id, and the ids asked for. Kept in refs so that the many arrivals
  // cost one redraw per batch rather than one copy of the map each.
  const programmes = useRef(new Map<string, readonly EpgEntry[]>());
  const asked = useRef(new Set<string>());
  const redrawTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const scheduleRedraw = useCallback(() => {
    if (redrawTimer.current !== null) return;
    redrawTimer.current = setTimeout(() => {
      redrawTimer.current = null;
      if (mounted.current) setTick((n) => n + 1);
    }, 30);
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (redrawTimer.current !== null) clearTimeout(redrawTimer.current);
      // Requests still waiting for the limiter are no longer wanted.
      cancelQueuedEpg();
    };
  }, []);

  // ---- Lists ----
  const list = load.status === 'ready' ? load.list : null;
  const guide = useListGuide(line, key, list);
  const guideVersion = useSyncExternalStore(subscribeLineGuides, lineGuidesVersion, lineGuidesVersion);
  const index = useMemo(() => (list ? indexChannels(list) : null), [list]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- hiddenVersion marks the changes of the hidden-groups store this reads
  const hidden = useMemo(() => new Set(hiddenGroups(key)), [key, hiddenVersion]);
  const locked = useMemo(
    () => (list && index ? lockedGroupIds(list, index, isLocked) : new Set<string>()),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- parental.enabled and unlockVersion mark the changes of the lock state isLocked reads
    [list, index, parental.enabled, unlockVersion],
  );
  const categories = useMemo(() => {
    if (!list || !index) return [];
    return index.groupIds
      .filter((id) => !locked.has(id) && !hidden.has(id))
      .map((id) => ({ id, name: groupName(list, id), label: groupName(list, id).trim() || '—' }));
  }, [list, index, locked, hidden]);
  const selected = category === ALL || categories.some((c) => c.id === category) ? category : ALL;
  const channels = useMemo(() => {
    if (!list || !index) return NO_CHANNELS;
    return selected === ALL ? allChannels(list, index, hidden, locked) : groupChannels(index, selected, locked);
  }, [list, index, hidden, locked, selected]);
  const channelsRef = useRef(channels);
  channelsRef.current = channels;
  const drawn = Math.min(limit, channels.length);

  // ---- Programme requests for drawn rows ----
  useEffect(() => {
    if (!session) {
      if (guide)
        void requestGuideEntries(
          key,
          channels.slice(0, drawn).map((c) => c.id),
        );
      return;
    }
    for (let i = 0; i < drawn; i++) {
      const sid = channels[i].sid;
      if (sid === undefined) continue;
      const id = String(sid);
      if (asked.current.has(id)) continue;
      asked.current.add(id);
      cachedCatalogue.epg(session, sid).then(
        (answer) => {
          const entries = guideEntries(answer);
          programmes.current.set(id, entries);
          // Series rules and moved programmes follow what the guide now says.
          void followGuide(guideSource(sid), channels[i].label, entries);
          scheduleRedraw();
        },
        () => {
          // A failure (or a request dropped when the guide closed) shows "no programmes".
          programmes.current.set(id, []);
          scheduleRedraw();
        },
      );
    }
  }, [channels, drawn, session, scheduleRedraw, guide, key]);

  // A plain list's XMLTV programmes: series rules and moved programmes follow them, once for each
  // channel's programmes as read.
  const followed = useRef(new WeakSet<readonly EpgEntry[]>());
  useEffect(() => {
    if (!session && guide) followListGuide(key, channels.slice(0, drawn), followed.current);
  }, [channels, drawn, session, guide, key, guideVersion]);

  // ---- Choosing a category ----
  const chooseCategory = useCallback(
    (id: string, name: string) => {
      const apply = () => {
        setCategory(id);
        setLimit(ROWS_STEP);
        const grid = gridRef.current;
        if (grid) {
          grid.scrollTop = 0;
          grid.scrollLeft = 0;
        }
        setBand(navigableRows(0, grid ? grid.clientHeight : 1080));
      };
      if (id === ALL) apply();
      else prompt.ask(name, id, apply);
    },
    [prompt.ask], // eslint-disable-line react-hooks/exhaustive-deps -- the callback uses prompt.ask alone, not the rest of the prompt object
  );

  // ---- Playing ----
  const play = useCallback((ch: LiveChannel, focusId: string) => {
    const grid = gridRef.current;
    if (grid) savedScroll.current = { left: grid.scrollLeft, top: grid.scrollTop };
    setPlaying({ url: ch.url, title: ch.label, focusId });
  }, []);
  const onPlay = useCallback(
    (i: number) => {
      const ch = channelsRef.current[i];
      if (!ch) return;
      const active = document.activeElement;
      const focusId = active instanceof HTMLElement && gridRef.current?.contains(active) ? (active.getAttribute('data-sn-id') ?? '') : '';
      play(ch, focusId || `epg-ch-${ch.sid ?? ch.id}`);
    },
    [play],
  );
  const closePlayer = useCallback(() => setPlaying(null), []);
  usePlayerOverlay(playing?.url ?? '', playing ? { live: true, url: playing.url, title: playing.title, onClose: closePlayer } : null);

  // A channel asked for by the reminder toast: the visible one, else any channel of the line
  // (its group may be hidden here), else the panel's address for the stream id.
  const handleRequest = useCallback(
    (r: GuidePlayRequest) => {
      if (!list) return;
      const sid = String(r.sid);
      const ch = list.channels.find((c) => String(c.sid ?? c.id) === sid);
      if (ch) {
        prompt.ask(groupName(list, ch.categoryId), ch.categoryId, () => play(ch, `epg-ch-${sid}`));
        return;
      }
      if (!session) return;
      play({ id: sid, name: r.canal, label: r.canal, num: '', url: liveUrl(session, sid), categoryId: '' }, '');
    },
    [list, session, play, prompt.ask], // eslint-disable-line react-hooks/exhaustive-deps -- the callback uses prompt.ask alone, not the rest of the prompt object
  );
  useEffect(() => {
    if (!list) return;
    const take = () => {
      const r = takeGuidePlay();
      if (r) handleRequest(r);
    };
    take();
    return onGuidePlayRequest(take);
  }, [list, handleRequest]);

  // ---- Focus and scrolling ----
  const covered = playing !== null;
  const keepClear = useCallback((el: HTMLElement) => {
    const grid = gridRef.current;
    if (!grid || !grid.contains(el) || el === grid) return;
    const g = grid.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    const isChannel = el.classList.contains('epg-ch');
    // Content coordinates; a channel cell sticks, so only its row position matters.
    const cell = {
      left: r.left - g.left + grid.scrollLeft,
      top: r.top - g.top + grid.scrollTop,
      width: r.width,
      height: r.height,
    };
    const next = scrollToShow(
      { left: grid.scrollLeft, top: grid.scrollTop },
      { width: grid.clientWidth, height: grid.clientHeight },
      cell,
      isChannel,
    );
    if (next.top !== grid.scrollTop) grid.scrollTop = next.top;
    if (!isChannel && next.left !== grid.scrollLeft) grid.scrollLeft = next.left;
  }, []);

  // Follows the scroll offset at once: keys can come faster than scroll events under load.
  const followBand = useCallback((el: HTMLElement) => {
    const nextBand = navigableRows(el.scrollTop, el.clientHeight);
    setBand((b) => (b.first === nextBand.first && b.last === nextBand.last ? b : nextBand));
  }, []);
  // Focus that follows the mouse pointer does not scroll the grid under it; keys do.
  const lastKeyAt = useRef(0);
  useEffect(() => {
    const onKey = () => {
      lastKeyAt.current = Date.now();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const onGridFocus = useCallback(
    (e: FocusEvent<HTMLDivElement>) => {
      const el = e.target as HTMLElement;
      if (Date.now() - lastKeyAt.current <= 1000) {
        keepClear(el);
        // The navigator scrolls the element into view after focusing it, ignoring the sticky
        // header and column; correct that once it is done.
        queueMicrotask(() => {
          if (document.activeElement === el) keepClear(el);
          if (gridRef.current) followBand(gridRef.current);
        });
      }
      const row = el.getAttribute('data-epg-ch');
      if (row !== null) {
        const i = Number(row);
        setLimit((l) => {
          const total = channelsRef.current.length;
          const next = rowsAfterFocus(Math.min(l, total), i, total);
          return next > Math.min(l, total) ? next : l;
        });
      }
    },
    [keepClear, followBand],
  );
  const onGridScroll = useCallback(
    (e: UIEvent<HTMLDivElement>) => {
      const el = e.currentTarget;
      followBand(el);
      const total = channelsRef.current.length;
      setLimit((l) => {
        const next = rowsAfterScroll(Math.min(l, total), total, el.scrollTop, el.clientHeight, el.scrollHeight);
        return next > Math.min(l, total) ? next : l;
      });
    },
    [followBand],
  );

  // restoreFocus 60 ms after loading, after the category changes and after the PIN dialog closes.
  useEffect(() => {
    // Not while loading: the top bar's Back would take the focus and keep it from the rows.
    if (covered || load.status === 'loading') return;
    const timer = setTimeout(restoreFocus, 60);
    return () => clearTimeout(timer);
    // Coming back from the player is handled below, with the cell that was played.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- coming back from the player is handled below (see above)
  }, [load.status, selected, prompt.open]);

  // After the player: the same scroll position and the cell that was played.
  const focusAfterPlayer = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (covered || focusAfterPlayer.current === null) return;
    const grid = gridRef.current;
    if (grid) {
      grid.scrollLeft = savedScroll.current.left;
      grid.scrollTop = savedScroll.current.top;
    }
    const id = focusAfterPlayer.current;
    focusAfterPlayer.current = null;
    const timer = setTimeout(() => {
      const el = id ? gridRef.current?.querySelector<HTMLElement>(`[data-sn-id="${CSS.escape(id)}"]`) : null;
      if (el) {
        el.focus({ preventScroll: true });
        keepClear(el);
      } else restoreFocus();
    }, 60);
    return () => clearTimeout(timer);
  }, [covered, keepClear]);
  useEffect(() => {
    if (playing) focusAfterPlayer.current = playing.focusId;
  }, [playing]);

  // ---- Keys ----
  useBackHandler(() => {
    goHome();
    return true;
  }, !covered);

  useEffect(() => {
    if (covered || prompt.open) return;
    const onKey = (e: KeyboardEvent) => {
      const action = keyAction(e);
      if (action === 'red' && canRecord()) return recordKey(e);
      if (action !== 'green') return;
      const el = document.activeElement;
      if (!(el instanceof HTMLElement) || !el.hasAttribute('data-prog-sid')) return;
      e.preventDefault();
      const sid = el.getAttribute('data-prog-sid') ?? '';
      const startAt = Number(el.getAttribute('data-prog-start'));
      if (sid === '' || !Number.isFinite(startAt) || startAt <= 0) return;
      const stopRaw = Number(el.getAttribute('data-prog-stop'));
      const stop = Number.isFinite(stopRaw) && stopRaw > 0 ? stopRaw : startAt + 1800;
      if (Date.now() / 1000 >= stop) {
        showToast(translateNow('reminder_past'), 'error');
        return;
      }
      const titlu = el.getAttribute('data-prog-titlu') ?? '';
      const canal = el.getAttribute('data-prog-canal') ?? '';
      const sidValue = /^\d+$/.test(sid) ? Number(sid) : sid;
      const added = toggleReminder({ sid: sidValue, canal, titlu, start: startAt, stop });
      showToast(
        added ? translateNow('reminder_set', { title: titlu.trim() === '' ? '—' : titlu }) : translateNow('reminder_removed'),
        'success',
      );
    };
    // The red key (R) records the focused programme, or cancels its recording.
    const recordKey = (e: KeyboardEvent) => {
      const el = document.activeElement;
      if (!(el instanceof HTMLElement) || !el.hasAttribute('data-prog-sid')) return;
      e.preventDefault();
      const sid = el.getAttribute('data-prog-sid') ?? '';
      const start = Number(el.getAttribute('data-prog-start'));
      const stop = Number(el.getAttribute('data-prog-stop'));
      const source = guideSource(/^\d+$/.test(sid) ? Number(sid) : sid);
      if (!source || !Number.isFinite(start) || !Number.isFinite(stop) || stop <= start) return;
      if (Date.now() / 1000 >= stop) {
        showToast(translateNow('reminder_past'), 'error');
        return;
      }
      const programme = { start, stop, title: el.getAttribute('data-prog-titlu') ?? '' };
      const channel = el.getAttribute('data-prog-canal') ?? '';
      // Red cycles: this programme → every programme with its title on the channel → none.
      const existing = scheduledFor(source, programme);
      const title = programme.title || channel;
      if (seriesRuleFor(source, title)) void removeSeriesRule(source, title);
      else if (existing?.state === 'scheduled') {
        const known = session ? programmes.current.get(sid) : listGuideEntries(key, sid);
        void addSeriesRule({ source, channel, title }, known ?? []);
      } else if (!existing) void scheduleProgramme({ source, channel, programme });
      else if (existing.state === 'recording') void stopRecording(existing.id);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [covered, prompt.open, session, key]);

  // ---- Drawing ----
  // "Now" is read on every redraw: data, reminders or the selection changing.
  void tick;
  void guideVersion;
  const now = Date.now() / 1000;
  // Rows see the minute only, so a redraw for newly arrived programmes leaves the others alone.
  const rowNow = Math.floor(now / 60) * 60;
  // A plain list without any guide, its own or added, has nothing to show here.
  if (!session && list && guide && guide.sources.length === 0) return <NoGuide onBack={goHome} />;
  let body: JSX.Element;
  if (load.status === 'loading') {
    body = (
      <div className="epg-state">
        <Spinner size={64} />
      </div>
    );
  } else if (load.status === 'error' || !list) {
    body = (
      <div className="epg-state">
        <EmptyState tone="error" title={t(panelErrorKey(load.status === 'error' ? load.error : null))}>
          <BackButton id="epg-back" onBack={goHome} />
        </EmptyState>
      </div>
    );
  } else {
    const rows: JSX.Element[] = new Array(drawn);
    for (let i = 0; i < drawn; i++) {
      const ch = channels[i];
      rows[i] = (
        <GuideRow
          key={i + ':' + ch.id}
          ch={ch}
          index={i}
          entries={!session ? listGuideEntries(key, ch.id) : ch.sid === undefined ? [] : programmes.current.get(String(ch.sid))}
          start={start}
          now={rowNow}
          reminders={remindersVersion}
          recordings={recordingsVersion}
          autofocus={i === 0}
          navigable={i >= band.first && i <= band.last}
          onPlay={onPlay}
        />
      );
    }
    const height = HEADER_PX + drawn * ROW_PX;
    body = (
      <>
        <div
          className="epg-pills"
          role="listbox"
          aria-label={t('a11y_categories')}
          data-sn-panou="categorii"
          data-sn-sus="bara"
          data-sn-jos="grila"
        >
          <Pill id={ALL} label={t('all')} adult={false} selected={selected === ALL} onChoose={chooseCategory} name="" />
          {categories.map((c) => (
            <Pill
              key={c.id}
              id={c.id}
              label={c.label}
              name={c.name}
              adult={isAdultName(c.name)}
              selected={selected === c.id}
              onChoose={chooseCategory}
            />
          ))}
        </div>
        {channels.length === 0 ? (
          <div className="epg-state">
            <EmptyState title={t('no_channels')} />
          </div>
        ) : (
          <div
            className="epg-grid"
            ref={gridRef}
            data-sn-panou="grila"
            data-sn-sus="categorii"
            data-sn-fara-rezerva=""
            role="grid"
            aria-label={t('a11y_guide')}
            onFocus={onGridFocus}
            onScroll={onGridScroll}
          >
            <div className="epg-canvas" style={{ width: CHANNEL_COL_PX + GRID_PX, height }}>
              <TimeAxis start={start} />
              {rows}
              <NowLine now={now} start={start} height={height} />
            </div>
          </div>
        )}
      </>
    );
  }

  return (
    <>
      <div className="safe epg" data-screen="epg" hidden={covered}>
        <header className="epg-bar" data-sn-panou="bara" data-sn-jos="categorii">
          <button className="btn epg-bar__back" data-sn="" tabIndex={0} data-sn-id="epg-bar-back" aria-label={t('back')} onClick={goHome}>
            <Icon name="back" size={30} />
          </button>
          <Icon name="epg" size={44} />
          <h1 className="epg-bar__title">{t('tile_epg')}</h1>
          <p className="epg-bar__hint">
            {t('reminder_hint')}
            {canRecord() ? ' · ' + t('rec_hint') : ''}
          </p>
        </header>
        <GuideStatus view={guide} />
        {body}
      </div>
      {prompt.dialog}
    </>
  );
}

function Pill({
  id,
  label,
  name,
  adult,
  selected,
  onChoose,
}: {
  id: string;
  label: string;
  name: string;
  adult: boolean;
  selected: boolean;
  onChoose(id: string, name: string): void;
}) {
  const { t } = useLocalisation();
  return (
    <div
      role="option"
      className={selected ? 'epg-pill is-selected' : 'epg-pill'}
      data-sn=""
      tabIndex={0}
      data-sn-id={'epg-cat-' + id}
      aria-selected={selected ? 'true' : 'false'}
      aria-label={adult ? label + ', ' + t('a11y_locked') : label}
      onClick={() => onChoose(id, name)}
    >
      {adult ? '🔒 ' + label : label}
    </div>
  );
}
