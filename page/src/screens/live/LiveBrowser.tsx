// The live TV browser: groups, the channels of the chosen group and a pane describing the focused
// channel. Enter opens the player with the group's channels as its queue; the browser stays
// mounted (hidden) underneath, so Back from the player lands on the same state.
//
// Live context and channel stepping. The player's bar steps channels through `liveCtx.onPrev` /
// `onNext`; the browser answers by changing the `queueIndex` it passes, and the player follows a
// changed `queueIndex` within the queue it currently holds (exactly as its own channel keys move,
// keeping its strip, sleep timer and previous-channel memory). The browser follows the player in
// turn through `onIndexChange` and `onGrupa`, so the index it passes back is always the player's
// own and the published flags (group label, favourite, previous/next) describe the channel
// actually playing. The queue, the starting group and the player component itself stay the same
// for one opening ("session"); only opening a channel from the list and coming back from a
// catch-up programme start a new one.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import type { ScreenProps } from '../routes';
import { lineKey as keyOfLine } from '../../core/device';
import { shortEpgFor, cachedShortEpg, type EpgEntry } from '../../core/epg';
import { guideEntries, guideEntriesFor, lineGuidesVersion, requestGuideEntries, subscribeLineGuides } from '../../core/guide';
import { m3uCatchupUrl, type LiveChannel } from '../../core/m3u';
import { isSafeRemoteUrl } from '../../core/net';
import { isLocked, useParental, useUnlockVersion } from '../../core/parental';
import { hiddenGroups, loadLiveFavourites, previewDelay, saveLiveFavourites, useHiddenGroupsVersion, usePrefs } from '../../core/store';
import { isTokenAccount, panelErrorKey, timeshiftUrl } from '../../core/xtream';
import { t as translateNow, useLocalisation } from '../../i18n';
import { keyAction, restoreFocus } from '../../nav';
import { EmptyState } from '../EmptyState';
import { Icon } from '../Icon';
import { usePlayerOverlay } from '../player/overlay';
import type { LiveContext, PlayerProps, QueueItem } from '../player/types';
import { useLockedGroupPrompt } from '../pin';
import { Spinner } from '../Spinner';
import { showToast } from '../toasts';
import { useBackHandler } from '../useBackHandler';
import { ChannelList } from './ChannelList';
import { ChannelPane } from './ChannelPane';
import { GuideStatus } from './GuideStatus';
import { GroupList } from './GroupList';
import {
  ALL_GROUP_ID,
  FAV_GROUP_ID,
  PAGE_ROWS,
  allChannels,
  favouriteChannels,
  favouriteCount,
  groupChannels,
  groupList,
  indexChannels,
  initialGroup,
  isSpecialGroup,
  limitAfterFocus,
  limitShowing,
  loadingKey,
  lockedGroupIds,
  positionIn,
  queueItems,
  stripGroups,
  type LiveGroup,
  type LiveList,
} from './model';
import { useListGuide } from './useListGuide';
import { useLiveList } from './useLiveList';
import '../../styles/live.css';

export interface LiveBrowserProps extends ScreenProps {
  /** Opened from the Favourites tile: start on the favourites group. */
  favourites?: boolean;
}

/** A channel the player holds: the queue it was given (or switched to) and the index in it. */
interface PlayingRef {
  groupId: string;
  channels: readonly LiveChannel[];
  index: number;
}

/** One opening of the live player: the queue and group it starts with; `n` keys the component. */
interface PlayerSession extends PlayingRef {
  n: number;
}

const EMPTY_LIST: LiveList = { channels: [], order: [], names: new Map() };
const NO_CHANNELS: readonly LiveChannel[] = [];

/** Seconds since the epoch, for now/next. */
const nowSeconds = () => Math.floor(Date.now() / 1000);

function LoadingView({ since }: { since: number }) {
  const { t } = useLocalisation();
  const [, setTick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setTick((n) => n + 1), 500);
    return () => clearInterval(timer);
  }, []);
  return (
    <div className="lv-state">
      <Spinner size={64} />
      <p className="lv-state__text">{t(loadingKey(Date.now() - since))}</p>
    </div>
  );
}

export function LiveBrowser(props: LiveBrowserProps) {
  const { device, open, goHome, favourites: startOnFavourites = false } = props;
  const { t } = useLocalisation();
  const line = device.line;
  const { key, load } = useLiveList(line);
  const list = load.status === 'ready' ? load.list : EMPTY_LIST;
  const session = line?.kind === 'xc' ? line.session : null;
  const epgLine = session && line ? keyOfLine(line) : '';
  // A plain list's programmes come from its XMLTV guides, kept per line.
  const guide = useListGuide(line, key, load.status === 'ready' ? load.list : null);
  const guideKey = guide ? key : '';
  const guideVersion = useSyncExternalStore(subscribeLineGuides, lineGuidesVersion, lineGuidesVersion);

  const prefs = usePrefs();
  const parental = useParental();
  const unlockVersion = useUnlockVersion();
  const hiddenVersion = useHiddenGroupsVersion();
  const prompt = useLockedGroupPrompt();

  const [favs, setFavs] = useState<ReadonlySet<string>>(() => loadLiveFavourites());
  const favsRef = useRef(favs);
  favsRef.current = favs;
  // The group the user chose, remembered for the line it was chosen on.
  const [chosen, setChosen] = useState<{ line: string; group: string } | null>(null);
  const [pane, setPane] = useState<{ id: string; index: number } | null>(null);
  const [settledId, setSettledId] = useState<string | null>(null);
  const [paging, setPaging] = useState<{ list: readonly LiveChannel[]; limit: number }>({ list: NO_CHANNELS, limit: PAGE_ROWS });
  const [epgTick, setEpgTick] = useState(0);
  const [now, setNow] = useState(nowSeconds);
  const [playerSession, setPlayerSession] = useState<PlayerSession | null>(null);
  const [playing, setPlaying] = useState<PlayingRef | null>(null);
  const [catchup, setCatchup] = useState<{ url: string; title: string } | null>(null);
  const [refocus, setRefocus] = useState<{ id: string; index: number } | null>(null);
  const [focusFirst, setFocusFirst] = useState(0);
  const listRef = useRef<HTMLDivElement>(null);
  const sessionCounter = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // ---- Lists: each recomputed only when its own inputs change ----
  const index = useMemo(() => list.index ?? indexChannels(list), [list]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- hiddenVersion marks the changes of the hidden-groups store this reads
  const hidden = useMemo(() => new Set(hiddenGroups(key)), [key, hiddenVersion]);
  const locked = useMemo(
    () => lockedGroupIds(list, index, isLocked),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- parental.enabled and unlockVersion mark the changes of the lock state isLocked reads
    [list, index, parental.enabled, unlockVersion],
  );
  const all = useMemo(() => allChannels(list, index, hidden, locked), [list, index, hidden, locked]);
  const favList = useMemo(() => favouriteChannels(list, index, favs, locked), [list, index, favs, locked]);
  const favCount = useMemo(() => favouriteCount(index, favs), [index, favs]);
  const groups = useMemo(
    () =>
      groupList({
        list,
        index,
        hidden,
        favCount,
        allCount: all.length,
        favName: '★ ' + t('tile_favorites'),
        allName: t('all_channels'),
      }),
    [list, index, hidden, favCount, all.length, t],
  );
  const strip = useMemo(() => stripGroups(groups, locked), [groups, locked]);

  const channelsOf = useCallback(
    (groupId: string): readonly LiveChannel[] => {
      if (groupId === FAV_GROUP_ID) return favList;
      if (groupId === ALL_GROUP_ID) return all;
      return groupChannels(index, groupId, locked);
    },
    [favList, all, index, locked],
  );

  const selectedId = useMemo(() => {
    const wanted = chosen && chosen.line === key ? chosen.group : startOnFavourites ? FAV_GROUP_ID : null;
    if (wanted !== null && (isSpecialGroup(wanted) || (groups.some((g) => g.id === wanted) && !locked.has(wanted)))) return wanted;
    return initialGroup(groups, locked);
  }, [chosen, key, startOnFavourites, groups, locked]);
  const channels = useMemo(() => channelsOf(selectedId), [channelsOf, selectedId]);
  const channelsRef = useRef(channels);
  channelsRef.current = channels;

  const limit = Math.min(channels.length, paging.list === channels ? paging.limit : PAGE_ROWS);
  const paneIndex = useMemo(() => {
    if (channels.length === 0) return -1;
    const p = pane ? positionIn(channels, pane.id, pane.index) : -1;
    return p >= 0 ? p : 0;
  }, [channels, pane]);
  const paneChannel = paneIndex >= 0 ? channels[paneIndex] : null;

  // ---- Settle delay: programmes are asked for the channel the focus rests on ----
  const delay = previewDelay(prefs.previewRapid);
  const paneId = paneChannel?.id ?? null;
  useEffect(() => {
    const timer = setTimeout(() => setSettledId(paneId), delay);
    return () => clearTimeout(timer);
  }, [paneId, delay]);
  useEffect(() => {
    if (!session || !paneChannel || paneChannel.id !== settledId || paneChannel.sid === undefined) return;
    if (cachedShortEpg(epgLine, paneChannel.sid)) return;
    void shortEpgFor(session, epgLine, paneChannel.sid).then(() => {
      if (mounted.current) setEpgTick((n) => n + 1);
    });
    // Only a newly settled channel asks; the pane's object identity alone does not.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a newly settled channel asks (see above)
  }, [settledId, session, epgLine]);

  // The drawn rows of a plain list ask the guide for their programmes; again when a source is read.
  useEffect(() => {
    if (guideKey === '' || !guide) return;
    const ids = channels.slice(0, limit).map((c) => c.id);
    if (paneChannel && !ids.includes(paneChannel.id)) ids.push(paneChannel.id);
    void requestGuideEntries(guideKey, ids);
  }, [guideKey, guide, channels, limit, paneChannel]);

  const epgOf = useCallback(
    (ch: LiveChannel): readonly EpgEntry[] | undefined => {
      if (guideKey !== '') return guideEntries(guideKey, ch.id);
      if (epgLine !== '' && ch.sid !== undefined) return cachedShortEpg(epgLine, ch.sid);
      return undefined;
    },
    [guideKey, epgLine],
  );

  useEffect(() => {
    const timer = setInterval(() => setNow(nowSeconds()), 30_000);
    return () => clearInterval(timer);
  }, []);

  // ---- Favourites ----
  const toggleFavourite = useCallback((id: string) => {
    const next = new Set(favsRef.current);
    const added = !next.has(id);
    if (added) next.add(id);
    else next.delete(id);
    favsRef.current = next;
    setFavs(next);
    try {
      saveLiveFavourites(next);
    } catch {
      // The set stays in memory for this session.
    }
    showToast(translateNow(added ? 'fav_added' : 'fav_removed'), 'success');
  }, []);

  const listEmpty = channels.length === 0;
  useEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const onLong = (e: Event) => {
      const row = (e.target as HTMLElement | null)?.closest<HTMLElement>('[data-i]');
      if (!row) return;
      const ch = channelsRef.current[Number(row.dataset.i)];
      if (ch) toggleFavourite(ch.id);
    };
    el.addEventListener('sn-lung', onLong);
    return () => el.removeEventListener('sn-lung', onLong);
    // The list element is replaced when the list empties or fills.
  }, [toggleFavourite, load.status, listEmpty]);

  // ---- Choosing groups ----
  const selectGroup = useCallback(
    (groupId: string) => {
      setChosen({ line: key, group: groupId });
      setFocusFirst((n) => n + 1);
    },
    [key],
  );
  const ask = prompt.ask;
  const chooseGroup = useCallback(
    (g: LiveGroup) => {
      // Favourites and all channels never lock.
      if (isSpecialGroup(g.id)) selectGroup(g.id);
      else ask(g.name, g.id, () => selectGroup(g.id));
    },
    [ask, selectGroup],
  );
  // 60 ms after the list of a chosen group is drawn, its first channel takes focus. The choice
  // and the new list arrive in one render, so the count alone is the trigger.
  useEffect(() => {
    if (focusFirst === 0) return;
    const timer = setTimeout(() => {
      const el = listRef.current;
      if (!el) return;
      el.scrollTop = 0;
      el.querySelector<HTMLElement>('[data-i="0"]')?.focus();
    }, 60);
    return () => clearTimeout(timer);
  }, [focusFirst]);

  // ---- Paging ----
  const onRowFocus = useCallback((i: number) => {
    const chs = channelsRef.current;
    const ch = chs[i];
    if (!ch) return;
    setPane((p) => (p && p.id === ch.id && p.index === i ? p : { id: ch.id, index: i }));
    setPaging((p) => {
      const current = Math.min(chs.length, p.list === chs ? p.limit : PAGE_ROWS);
      const next = limitAfterFocus(current, i, chs.length);
      return p.list === chs && next === p.limit ? p : { list: chs, limit: next };
    });
  }, []);
  const onScrollNearEnd = useCallback(() => {
    const chs = channelsRef.current;
    setPaging((p) => {
      const current = Math.min(chs.length, p.list === chs ? p.limit : PAGE_ROWS);
      if (current >= chs.length) return p;
      return { list: chs, limit: Math.min(chs.length, current + PAGE_ROWS) };
    });
  }, []);

  // ---- Player ----
  const playingRef = useRef(playing);
  playingRef.current = playing;
  const channelsOfRef = useRef(channelsOf);
  channelsOfRef.current = channelsOf;
  const selectedRef = useRef(selectedId);
  selectedRef.current = selectedId;

  const openSession = useCallback((p: PlayingRef) => {
    sessionCounter.current += 1;
    setPlayerSession({ ...p, n: sessionCounter.current });
    setPlaying(p);
    playingRef.current = p;
  }, []);

  const onActivate = useCallback(
    (i: number) => {
      const chs = channelsRef.current;
      if (!chs[i]) return;
      openSession({ groupId: selectedRef.current, channels: chs, index: i });
    },
    [openSession],
  );

  const followIndex = useCallback((p: PlayingRef) => {
    const ch = p.channels[p.index];
    if (ch && p.groupId === selectedRef.current) setPane({ id: ch.id, index: p.index });
  }, []);

  const onIndexChange = useCallback(
    (i: number) => {
      const p = playingRef.current;
      if (!p || i === p.index || i < 0 || i >= p.channels.length) return;
      const next = { ...p, index: i };
      playingRef.current = next;
      setPlaying(next);
      followIndex(next);
    },
    [followIndex],
  );

  const onGrupa = useCallback(
    (groupId: string) => {
      const p = playingRef.current;
      if (!p) return;
      const chs = channelsOfRef.current(groupId);
      const next = { groupId, channels: chs, index: Math.min(p.index, Math.max(0, chs.length - 1)) };
      playingRef.current = next;
      setPlaying(next);
      setChosen({ line: key, group: groupId });
      selectedRef.current = groupId;
      followIndex(next);
    },
    [key, followIndex],
  );

  const step = useCallback(
    (delta: number) => {
      const p = playingRef.current;
      if (!p) return;
      const i = Math.max(0, Math.min(p.channels.length - 1, p.index + delta));
      if (i === p.index) return;
      const next = { ...p, index: i };
      playingRef.current = next;
      setPlaying(next);
      followIndex(next);
    },
    [followIndex],
  );

  const closeLive = useCallback(() => {
    const p = playingRef.current;
    setPlayerSession(null);
    setPlaying(null);
    playingRef.current = null;
    const ch = p?.channels[p.index];
    if (ch) setRefocus({ id: ch.id, index: p!.index });
  }, []);

  const canaleDin = useCallback((groupId: string): readonly QueueItem[] => queueItems(channelsOfRef.current(groupId)), []);
  // Programme lists the player fetches land in the same cache; the rows and the pane, drawn from
  // the cache only, redraw when one arrives (a channel zapped to in the player has its programme
  // on its row when the browser shows again).
  const epgDin = useMemo(() => {
    if (session)
      return (sid: number | string): Promise<readonly EpgEntry[]> =>
        shortEpgFor(session, epgLine, sid).then((list) => {
          if (mounted.current) setEpgTick((n) => n + 1);
          return list;
        });
    if (guideKey !== '') return (channel: number | string) => guideEntriesFor(guideKey, String(channel));
    return undefined;
  }, [session, epgLine, guideKey]);
  const listChannels = list.channels;
  const onDeLaInceput = useMemo(() => {
    if (session) {
      if (isTokenAccount(session)) return undefined;
      return (item: QueueItem, programme: EpgEntry) => {
        if (item.sid === undefined) return;
        const url = timeshiftUrl(session, item.sid, programme.startTxt, (programme.stop - programme.start) / 60);
        if (!url) return;
        setCatchup({ url, title: item.title + ' · ' + programme.title });
      };
    }
    if (guideKey === '') return undefined;
    // A plain list's channel with catch-up attributes: the recorded programme's address from them.
    return (item: QueueItem, programme: EpgEntry) => {
      const ch = item.ch === undefined ? undefined : listChannels.find((c) => c.id === item.ch);
      if (!ch?.catchup) return;
      const url = m3uCatchupUrl(ch.url, ch.catchup, programme.start, programme.stop, nowSeconds());
      if (!url || !isSafeRemoteUrl(url)) {
        showToast(translateNow('stream_error'), 'error');
        return;
      }
      setCatchup({ url, title: item.title + ' · ' + programme.title });
    };
  }, [session, guideKey, listChannels]);
  const closeCatchup = useCallback(() => {
    setCatchup(null);
    const p = playingRef.current;
    if (p) openSession(p);
  }, [openSession]);

  const playingChannel = playing ? playing.channels[playing.index] : undefined;
  const playingGroupLabel = playing ? (groups.find((g) => g.id === playing.groupId)?.label ?? '') : '';
  const liveCtx = useMemo<LiveContext | undefined>(() => {
    if (!playing) return undefined;
    return {
      subtitle: playingGroupLabel,
      favorite: playingChannel ? favs.has(playingChannel.id) : false,
      hasPrev: playing.index > 0,
      hasNext: playing.index < playing.channels.length - 1,
      onPrev: () => step(-1),
      onNext: () => step(1),
      onFav: () => {
        const p = playingRef.current;
        const ch = p?.channels[p.index];
        if (ch) toggleFavourite(ch.id);
      },
    };
  }, [playing, playingChannel, playingGroupLabel, favs, step, toggleFavourite]);

  // ---- Focus ----
  // The channel that was playing takes focus again 60 ms after the player closes.
  const refocusRef = useRef(refocus);
  refocusRef.current = refocus;
  useEffect(() => {
    if (!refocus) return;
    const chs = channelsRef.current;
    const pos = positionIn(chs, refocus.id, refocus.index);
    if (pos >= 0) {
      setPane({ id: refocus.id, index: pos });
      setPaging((p) => {
        const current = Math.min(chs.length, p.list === chs ? p.limit : PAGE_ROWS);
        return current > pos ? p : { list: chs, limit: limitShowing(pos, chs.length) };
      });
    }
    const timer = setTimeout(() => {
      setRefocus(null);
      const row = pos >= 0 ? listRef.current?.querySelector<HTMLElement>(`[data-i="${pos}"]`) : null;
      if (row) {
        row.focus();
        row.scrollIntoView?.({ block: 'center' });
      } else restoreFocus();
    }, 60);
    return () => clearTimeout(timer);
  }, [refocus]);

  const covered = playerSession !== null || catchup !== null;
  useEffect(() => {
    if (covered || refocusRef.current) return;
    const timer = setTimeout(() => {
      if (!refocusRef.current) restoreFocus();
    }, 50);
    return () => clearTimeout(timer);
  }, [load.status, selectedId, prompt.open, covered]);

  // ---- Keys ----
  useBackHandler(() => {
    goHome();
    return true;
  }, !covered);

  useEffect(() => {
    if (covered || prompt.open) return;
    const onKey = (e: KeyboardEvent) => {
      const action = keyAction(e);
      if (action === 'red') selectGroup(FAV_GROUP_ID);
      else if (action === 'green') open('movies');
      else if (action === 'yellow') open('series');
      else if (action === 'blue') goHome();
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [covered, prompt.open, selectGroup, open, goHome]);

  // ---- The player ----
  let opening: PlayerProps | null = null;
  let openingKey: string | number = 0;
  if (catchup) {
    opening = { url: catchup.url, title: catchup.title, live: false, onClose: closeCatchup };
    openingKey = 'catchup';
  } else if (playerSession) {
    opening = {
      live: true,
      queue: queueItems(playerSession.channels),
      // The playing index, which the player follows when the live context steps it.
      queueIndex: playing ? playing.index : playerSession.index,
      liveCtx,
      onIndexChange,
      grupe: strip,
      grupaCurenta: playerSession.groupId,
      canaleDin,
      onGrupa,
      epgDin,
      onDeLaInceput,
      onClose: closeLive,
    };
    openingKey = playerSession.n;
  }
  usePlayerOverlay(openingKey, opening);

  // ---- Drawing ----

  let body: JSX.Element;
  if (load.status === 'loading') {
    body = <LoadingView since={load.since} />;
  } else if (load.status === 'error') {
    body = (
      <div className="lv-state">
        <EmptyState tone="error" title={t('stream_error')} hint={t(panelErrorKey(load.error))}>
          <button className="btn" data-sn="" tabIndex={0} data-sn-autofocus="" data-sn-id="live-back" onClick={goHome}>
            <Icon name="back" size={30} />
            {t('back')}
          </button>
        </EmptyState>
      </div>
    );
  } else {
    body = (
      <>
        <section className="lv-col lv-col--groups">
          <header className="lv-head">
            <Icon name="live" size={44} />
            <h1 className="lv-head__title">{t('tile_live')}</h1>
          </header>
          <GroupList groups={groups} selectedId={selectedId} parentalOn={parental.enabled} onChoose={chooseGroup} />
        </section>
        <section className="lv-col lv-col--channels">
          <header className="lv-head lv-head--channels">
            <span className="mono lv-head__count">{channels.length}</span>
            <span>{t('tile_live').toUpperCase()}</span>
          </header>
          <ChannelList
            listRef={listRef}
            channels={channels}
            limit={limit}
            paneIndex={paneIndex}
            favs={favs}
            epgOf={epgOf}
            now={now}
            epgTick={epgTick + guideVersion}
            onRowFocus={onRowFocus}
            onActivate={onActivate}
            onScrollNearEnd={onScrollNearEnd}
          />
        </section>
        <section className="lv-col lv-col--pane">
          <ChannelPane channel={paneChannel} epgOf={epgOf} now={now} epgTick={epgTick + guideVersion} />
          <GuideStatus view={guide} />
        </section>
      </>
    );
  }

  return (
    <>
      <div className={load.status === 'ready' ? 'safe lv premium' : 'safe lv premium lv--state'} data-screen="live" hidden={covered}>
        {body}
      </div>
      {prompt.dialog}
    </>
  );
}

/** The "favorites" route: the same browser, starting on the favourites group. */
export function FavouritesBrowser(props: ScreenProps) {
  return <LiveBrowser {...props} favourites />;
}
