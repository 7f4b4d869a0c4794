// The full-window player: one item or a queue (a live group, a season, a single film), with the
// loading, stall, error and offline layers, the VOD bar or the live band, the channel strip, number
// zapping, the options menu, the track picker, the next-episode countdown and resume saving. It
// drives one engine handle through the shared video surface (or the Samsung player for VOD on
// Samsung televisions) and tells the controls-bar window what plays.
//
// Timers and engine events read the screen's latest state through `st`, a ref rewritten on every
// render, so a timer started for an old item acts on the current one.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { nowAndNext, type EpgEntry } from '../../core/epg';
import { platformId } from '../../core/net';
import { getPrefs, setPrefs, usePrefs, subtitleSize } from '../../core/store/prefs';
import { findResume, removeResume } from '../../core/store/resume';
import { useLocalisation, t as tr } from '../../i18n';
import { dispatchBack, keyAction, SN } from '../../nav';
import {
  applyTrackPreferences,
  attachVideoSurface,
  createSamsungPlayer,
  currentSurfaceHandle,
  currentSurfaceUrl,
  detachVideoSurface,
  listVideoTracks,
  onStallState,
  playOnSurface,
  restartSurface,
  selectVideoTrack,
  setSurfaceAspect,
  stopSurface,
  surfaceVideo,
} from '../../playback';
import type { PlaybackStats, PlayerHandle, StallState, TrackInfo } from '../../playback/types';
import { appNative, mpvNative } from '../../platform/bridge';
import { isOnline, markPlaybackAlive, onConnectivity, requestConnectivityProbe } from '../../core/net/connectivity';
import { Icon } from '../Icon';
import { hasNative, setScreensaver, tryCall } from '../../platform/calls';
import { Spinner } from '../Spinner';
import { showToast } from '../toasts';
import { useBackHandler } from '../useBackHandler';
import { activeState, createStatePublisher, INACTIVE_PLAYER_STATE, onPlayerCmd, type PlayerCmd } from './bus';
import { ChannelLogo } from './ChannelLogo';
import { ChannelStrip } from './ChannelStrip';
import { createControlsTimer } from './controlsTimer';
import { OptionsMenu, TrackPicker, type MenuRow } from './Dialogs';
import { createDigitZapper, digitOfKey } from './digitZap';
import { statusView, failureKey } from './display';
import { mirrorPlayerLayer, PLAYER_LAYER_ATTR, VIDEO_SLOT_ATTR } from './mirror';
import { clampStep, countdownSeconds, endAction, vodStepBack } from './queueRules';
import { resumeSeekSeconds, saveResumePosition } from './resumeRules';
import { createAutoRetry } from './retryBudget';
import { cycleSleepDeadline, sleepMinutesLeft } from './sleepTimer';
import { preferredTrackChoices } from './trackPrefs';
import type { PlayerProps, QueueItem } from './types';
import { VodBar } from './VodBar';
import '../../styles/player.css';

const POLL_MS = 500;
const SAVE_MS = 10_000;
const TRACKS_AFTER_MS = 2500;
const PAUSE_READBACK_MS = 150;
const SEEK_TAIL_SEC = 5;
const POLL_TAIL_SEC = 20;

const EMPTY_STATS: PlaybackStats = { resolution: '', bitrate: '', net: '' };
const ASPECT_CYCLE = { fit: 'fill', fill: 'zoom', zoom: 'fit' } as const;

interface PrevChannel {
  queue: readonly QueueItem[];
  index: number;
  group?: string;
}

function samsungAvailable(): boolean {
  if (platformId() !== 'tizen') return false;
  const w = globalThis as unknown as { webapis?: { avplay?: unknown } };
  return !!w.webapis?.avplay;
}

function safe<T>(fn: () => T, fallback: T): T {
  try {
    return fn();
  } catch {
    return fallback;
  }
}

export function PlayerScreen(props: PlayerProps) {
  const { t } = useLocalisation();
  const prefs = usePrefs();
  const live = !!props.live;
  const hasQueue = !!props.queue && props.queue.length > 0;

  const [queue, setQueue] = useState<readonly QueueItem[]>(() =>
    hasQueue ? props.queue! : [{ url: props.url ?? '', title: props.title ?? '', resume: props.resume }],
  );
  const [index, setIndex] = useState(() => clampStep(props.queueIndex ?? 0, 0, hasQueue ? props.queue!.length : 1));
  const [group, setGroup] = useState(props.grupaCurenta);
  const item: QueueItem | undefined = queue[index];
  const url = item?.url ?? '';

  const [useSamsung] = useState(() => !live && samsungAvailable());
  /** The current item plays on the Samsung player (false after a fallback to the surface). */
  const [onSamsung, setOnSamsung] = useState(useSamsung);
  const [controls, setControls] = useState(true);
  const [spinner, setSpinner] = useState(false);
  const [error, setError] = useState('');
  const [offline, setOffline] = useState(() => !isOnline());
  const [stall, setStall] = useState<StallState>('merge');
  const [paused, setPaused] = useState(false);
  const [stats, setStats] = useState<PlaybackStats>(EMPTY_STATS);
  const [pos, setPos] = useState({ position: 0, duration: 0 });
  const [tracks, setTracks] = useState<TrackInfo[]>([]);
  const [picker, setPicker] = useState<'AUDIO' | 'TEXT' | null>(null);
  const [stripOpen, setStripOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [info, setInfo] = useState(false);
  const [dismissed, setDismissed] = useState(false);
  const [subsOff, setSubsOff] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [sleepAt, setSleepAt] = useState(0);
  const [audioOnly, setAudioOnly] = useState(false);
  /** Why mpv shows no picture on this machine (it plays the sound), or null. */
  const [noVideo, setNoVideo] = useState<string | null>(null);
  const [startOver, setStartOver] = useState<EpgEntry | null>(null);
  const [prevChannel, setPrevChannel] = useState<PrevChannel | null>(null);
  const [epg, setEpg] = useState<readonly EpgEntry[]>([]);
  const [reloads, setReloads] = useState(0);
  const [clock, setClock] = useState(() => Date.now());

  const layerRef = useRef<HTMLDivElement>(null);
  const slotRef = useRef<HTMLDivElement>(null);
  const owner = useMemo(() => ({}), []);
  const handleRef = useRef<PlayerHandle | undefined>(undefined);
  const pendingSeek = useRef<number | undefined>(undefined);
  const reloadPos = useRef<number | undefined>(undefined);
  const firstStart = useRef(true);
  const closed = useRef(false);
  const tracksApplied = useRef(false);

  // The latest state for timers, listeners and engine callbacks.
  const st = useRef({
    props,
    live,
    hasQueue,
    queue,
    index,
    group,
    item,
    url,
    controls,
    spinner,
    error,
    offline,
    stall,
    paused,
    tracks,
    picker,
    stripOpen,
    info,
    dismissed,
    menuOpen,
    prevChannel,
    useSamsung,
    pos,
    typed,
  });
  st.current = {
    props,
    live,
    hasQueue,
    queue,
    index,
    group,
    item,
    url,
    controls,
    spinner,
    error,
    offline,
    stall,
    paused,
    tracks,
    picker,
    stripOpen,
    info,
    dismissed,
    menuOpen,
    prevChannel,
    useSamsung,
    pos,
    typed,
  };

  const onSurface = useRef(false);
  /** The handle now playing: the Samsung player's, else the surface's. */
  const handle = (): PlayerHandle | undefined => (onSurface.current ? (currentSurfaceHandle() ?? handleRef.current) : handleRef.current);

  /** Position and duration in seconds from the handle, else from the video element. */
  const readPos = (): { position: number; duration: number } => {
    const h = handle();
    if (h) {
      const p = safe(() => h.position(), { position: 0, duration: 0 });
      return { position: Number(p.position) || 0, duration: Number(p.duration) || 0 };
    }
    const v = surfaceVideo();
    const d = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : 0;
    return { position: v.currentTime || 0, duration: d };
  };

  const saveResumeNow = (it: QueueItem | undefined = st.current.item) => {
    if (!it?.resume || st.current.live) return;
    const p = readPos();
    saveResumePosition(it.resume, it.url, p.position, p.duration);
  };

  const leave = () => {
    if (closed.current) return;
    closed.current = true;
    st.current.props.onClose();
  };

  // ---------- controls visibility ----------
  const controlsTimer = useMemo(
    () =>
      createControlsTimer({
        live: () => st.current.live,
        canHide: () => !st.current.paused && !st.current.menuOpen,
        show: () => setControls(true),
        hide: () => setControls(false),
      }),
    [],
  );
  const poke = () => controlsTimer.poke();
  useEffect(() => () => controlsTimer.dispose(), [controlsTimer]);
  // The quiet spell starts again when playback resumes or the menu closes (the bar window can
  // resume playback without a key reaching this window).
  useEffect(() => {
    if (!paused && !menuOpen) poke();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- poke only restarts a timer; the effect runs when playback resumes or the menu closes
  }, [paused, menuOpen]);

  // ---------- moving through the queue ----------
  /** Plays item `i` of `items` (the current queue when not given); `newGroup` after a group switch. */
  const goTo = (i: number, items?: readonly QueueItem[], newGroup?: string) => {
    const s = st.current;
    const nextQueue = items ?? s.queue;
    if (!nextQueue.length) return;
    const nextIndex = clampStep(i, 0, nextQueue.length);
    if (nextQueue === s.queue && nextIndex === s.index) return;
    if (s.live) setPrevChannel({ queue: s.queue, index: s.index, group: s.group });
    if (items && items !== s.queue) setQueue(items);
    setIndex(nextIndex);
    if (newGroup !== undefined && newGroup !== s.group) {
      setGroup(newGroup);
      s.props.onGrupa?.(newGroup);
    }
    s.props.onIndexChange?.(nextIndex);
  };

  const restartItem = () => {
    const h = handle();
    if (h) safe(() => h.seek(0, true), undefined);
  };

  const stepBack = () => {
    const s = st.current;
    if (!s.hasQueue) return;
    const step = vodStepBack(s.index, readPos().position);
    if (step.kind === 'restart') restartItem();
    else if (step.kind === 'go') goTo(step.index);
  };
  const stepNext = () => {
    const s = st.current;
    if (s.hasQueue && s.index + 1 < s.queue.length) goTo(s.index + 1);
  };
  const liveStep = (delta: number) => {
    const s = st.current;
    if (s.hasQueue) goTo(clampStep(s.index, delta, s.queue.length));
  };

  // ---------- errors, reloads and automatic retries ----------
  const onEngineError = (text: string) => {
    setError(text || 'playback error');
    setSpinner(false);
    retry.error();
  };

  const reload = () => {
    const p = readPos();
    if (p.position > 0 && p.duration > 0) reloadPos.current = p.position;
    setError('');
    setStall('merge');
    setSpinner(true);
    setOffline(false);
    if (!onSurface.current) {
      setReloads((n) => n + 1);
      return;
    }
    pendingSeek.current = reloadPos.current;
    reloadPos.current = undefined;
    tracksApplied.current = false;
    const again = currentSurfaceUrl() === st.current.url ? restartSurface(onEngineError) : undefined;
    handleRef.current = again ?? playOnSurface(st.current.url, onEngineError);
  };

  // One retry budget for the player's life; the reload it calls reads what it needs from refs.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- built once on purpose (see above)
  const retry = useMemo(() => createAutoRetry({ isOnline, reload: () => reload() }), []);
  useEffect(() => () => retry.dispose(), [retry]);

  useEffect(
    () =>
      onConnectivity((online) => {
        const s = st.current;
        if (!online) {
          setOffline(true);
          retry.offline();
        } else {
          retry.online(s.error !== '' || s.stall === 'asteapta' || s.stall === 'mort');
        }
      }),
    [retry],
  );

  useEffect(() => onStallState((s) => setStall(s)), []);
  useEffect(() => {
    if (error || stall === 'asteapta' || stall === 'mort') requestConnectivityProbe();
  }, [error, stall]);

  // ---------- the end of an item ----------
  const onEnded = () => {
    const s = st.current;
    setSpinner(false);
    const action = endAction(s.live, s.index, s.hasQueue ? s.queue.length : 0, s.dismissed);
    if (action.kind === 'error') {
      onEngineError('playback error');
      return;
    }
    if (s.item?.resume) removeResume(s.item.resume.kind, s.item.resume.id);
    if (action.kind === 'next') goTo(action.index);
  };

  const readTracks = () => {
    const h = handle();
    const list = !onSurface.current && h?.listTracks ? safe(() => h.listTracks!(), []) : safe(() => listVideoTracks(surfaceVideo()), []);
    setTracks(list);
    return list;
  };

  // ---------- the video surface ----------
  const attached = useRef(false);
  const ensureSurface = () => {
    const slot = slotRef.current;
    if (attached.current || !slot) return;
    attached.current = true;
    attachVideoSurface(owner, slot, { aspect: getPrefs().aspect, layer: 55 });
  };
  useLayoutEffect(() => {
    if (!useSamsung) ensureSurface();
    return () => {
      if (attached.current) detachVideoSurface(owner);
      attached.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the surface follows its owner and engine only; the helpers read refs
  }, [owner, useSamsung]);

  useEffect(() => {
    setSurfaceAspect(prefs.aspect);
    // Samsung's player draws on its own plane: its display mode changes at once too.
    handleRef.current?.setPictureFormat?.(prefs.aspect);
  }, [prefs.aspect]);

  // ---------- starting an item ----------
  useEffect(() => {
    const it = st.current.item;
    setPicker(null);
    setTracks([]);
    setPos({ position: 0, duration: 0 });
    setStats(EMPTY_STATS);
    setDismissed(false);
    setNoVideo(null);
    tracksApplied.current = false;
    if (!url) {
      setError(tr('playback_error'));
      setSpinner(false);
      return;
    }
    setError('');
    poke();

    const stored = it?.resume ? findResume(it.resume.kind, it.resume.id) : undefined;
    pendingSeek.current = reloadPos.current ?? resumeSeekSeconds(stored);
    reloadPos.current = undefined;

    let samsung: PlayerHandle | undefined;
    let trackTimer: ReturnType<typeof setTimeout> | undefined;
    if (useSamsung) {
      stopSurface();
      setSpinner(true);
      samsung = createSamsungPlayer(
        slotRef.current ?? document.body,
        url,
        {
          onError: onEngineError,
          onEnd: onEnded,
          onReady: () => {
            setSpinner(false);
            const h = handleRef.current;
            if (!h) return;
            const list = readTracks();
            const p = getPrefs();
            for (const c of preferredTrackChoices(list, p.audioLang, p.subLang)) safe(() => h.selectTrack?.(c.type, c.index), undefined);
            readTracks();
            if (pendingSeek.current !== undefined) {
              safe(() => h.seek(pendingSeek.current!, true), undefined);
              pendingSeek.current = undefined;
            }
          },
        },
        getPrefs().aspect,
      );
      handleRef.current = samsung;
    }
    onSurface.current = !samsung;
    setOnSamsung(!!samsung);
    if (!samsung) {
      ensureSurface();
      if (firstStart.current && currentSurfaceUrl() !== url) setSpinner(true);
      handleRef.current = playOnSurface(url, onEngineError);
      trackTimer = setTimeout(() => {
        readTracks();
        applyPrefsOnce();
      }, TRACKS_AFTER_MS);
    }
    firstStart.current = false;

    return () => {
      clearTimeout(trackTimer);
      saveResumeNow(it);
      if (samsung) {
        safe(() => samsung!.destroy(), undefined);
        if (handleRef.current === samsung) handleRef.current = undefined;
      }
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- an item starts when its URL changes or a reload is asked; the rest is read from refs
  }, [url, reloads]);

  const applyPrefsOnce = () => {
    if (tracksApplied.current || !onSurface.current) return;
    tracksApplied.current = true;
    const p = getPrefs();
    safe(() => applyTrackPreferences(surfaceVideo(), p.audioLang, p.subLang), undefined);
    readTracks();
  };

  // Events of the shared video element (page engines).
  useEffect(() => {
    const v = surfaceVideo();
    const hide = () => setSpinner(false);
    const onTime = () => {
      setSpinner(false);
      markPlaybackAlive();
    };
    const onPause = () => {
      setPaused(true);
      poke();
    };
    const onPlay = () => setPaused(false);
    const onMeta = () => {
      readTracks();
      applyPrefsOnce();
      const d = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : 0;
      const target = pendingSeek.current;
      if (d > 0 && target !== undefined) {
        pendingSeek.current = undefined;
        if (target < d - SEEK_TAIL_SEC) v.currentTime = target;
      }
    };
    v.addEventListener('playing', hide);
    v.addEventListener('timeupdate', onTime);
    v.addEventListener('pause', onPause);
    v.addEventListener('play', onPlay);
    v.addEventListener('ended', onEnded);
    v.addEventListener('loadedmetadata', onMeta);
    return () => {
      v.removeEventListener('playing', hide);
      v.removeEventListener('timeupdate', onTime);
      v.removeEventListener('pause', onPause);
      v.removeEventListener('play', onPlay);
      v.removeEventListener('ended', onEnded);
      v.removeEventListener('loadedmetadata', onMeta);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the video element’s listeners are set once; their handlers read refs
  }, []);

  // Events of mpv (desktop host).
  useEffect(() => {
    const m = mpvNative();
    const subscribe = m?.onEvent;
    if (typeof subscribe !== 'function') return;
    const off = safe(
      () =>
        (subscribe as (cb: (e: unknown) => void) => unknown).call(m, (e: unknown) => {
          const ev = (e && typeof e === 'object' ? e : {}) as { type?: unknown; text?: unknown; kind?: unknown };
          if (ev.type === 'loaded') {
            setSpinner(false);
            const target = pendingSeek.current;
            const h = handle();
            if (target !== undefined && h) {
              pendingSeek.current = undefined;
              safe(() => h.seek(target, true), undefined);
            }
          } else if (ev.type === 'ended') {
            onEnded();
          } else if (ev.type === 'activity') {
            // The pointer moved over mpv's window, which covers the page: a mouse move as well,
            // unless the host has the controls-bar window, which is what pointer activity shows
            // there. The band would bring up the OSD window, which hides the bar at once.
            if (!hasNative('osdShow')) poke();
          } else if (ev.type === 'back') {
            // A right click on the picture is Back, as it is over the mirrored layer.
            dispatchBack();
          } else if (ev.type === 'error') {
            // The host names why (the provider refused, this machine shows no video, ...); mpv's
            // own words ("loading failed") are kept only for a failure it could not name.
            const key = failureKey(ev.kind);
            onEngineError(key ? tr(key) : typeof ev.text === 'string' && ev.text ? ev.text : 'playback error');
          } else if (ev.type === 'novideo') {
            // mpv plays the sound without a picture: the layer says why the screen stays black
            // (in the layer, so the OSD window shows it over mpv's window too).
            setNoVideo(typeof ev.text === 'string' && ev.text ? ev.text : tr('play_fail_no_video'));
          }
        }),
      undefined,
    );
    return () => {
      if (typeof off === 'function') safe(() => (off as () => void)(), undefined);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- mpv’s events are subscribed to once; the handler reads refs
  }, []);

  // ---------- polls and saving ----------
  useEffect(() => {
    const poll = setInterval(() => {
      const s = st.current;
      const busOpen = typeof appNative()?.send === 'function';
      const tail = s.pos.duration > 0 && s.pos.duration - s.pos.position < POLL_TAIL_SEC;
      // A VOD item's duration is read until it is known, so the tail rules below can start.
      const unknown = !s.live && s.pos.duration === 0;
      if (!(s.controls || s.info || tail || (busOpen && s.pos.duration > 0) || unknown)) return;
      const h = handle();
      const p = readPos();
      setPos((old) => (old.position === p.position && old.duration === p.duration ? old : p));
      if (!h) return;
      if (s.controls || s.info) {
        const next = safe(() => h.stats(), EMPTY_STATS);
        setStats((old) => (old.resolution === next.resolution && old.bitrate === next.bitrate && old.net === next.net ? old : next));
      }
      const isPaused = safe(() => h.paused(), false);
      setPaused((old) => (old === isPaused ? old : isPaused));
    }, POLL_MS);
    const save = setInterval(() => saveResumeNow(), SAVE_MS);
    return () => {
      clearInterval(poll);
      clearInterval(save);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the polls are set once; they read the player’s state from refs
  }, []);

  // ---------- programme data ----------
  useEffect(() => {
    setEpg([]);
    const sid = item?.sid;
    if (!live || sid === undefined || !props.epgDin) return;
    let current = true;
    props
      .epgDin(sid)
      .then((list) => current && setEpg(list))
      .catch(() => undefined);
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- programme data is asked for once per item
  }, [url, live]);

  // ---------- digit zapping ----------
  const digits = useMemo(
    () =>
      createDigitZapper({
        total: () => st.current.queue.length,
        onTyped: setTyped,
        onDone: (r) => {
          if (r.kind === 'jump') goTo(r.index);
          else showToast(tr('channel_out_of_range', { n: r.n, total: r.total }), 'info');
        },
      }),
    [],
  );
  useEffect(() => () => digits.cancel(), [digits]);

  // ---------- keys ----------
  const togglePause = () => {
    const h = handle();
    if (!h) return;
    safe(() => h.togglePause(), undefined);
    setTimeout(() => setPaused(safe(() => h.paused(), false)), PAUSE_READBACK_MS);
  };
  const seekBy = (secs: number) => {
    const h = handle();
    if (h) safe(() => h.seek(secs, false), undefined);
  };
  const openMenu = () => {
    setMenuOpen(true);
    setStartOver(null);
    const s = st.current;
    const it = s.item;
    if (s.live && it?.sid !== undefined && it.arhiva && s.props.epgDin && s.props.onDeLaInceput) {
      const sid = it.sid;
      s.props
        .epgDin(sid)
        .then((list) => {
          const acum = nowAndNext(list, Date.now() / 1000, 0).acum;
          if (acum?.startTxt && st.current.item?.sid === sid) setStartOver(acum);
        })
        .catch(() => undefined);
    }
  };
  const openPicker = (type: 'AUDIO' | 'TEXT') => {
    const list = readTracks();
    if (list.some((x) => x.type === type)) setPicker(type);
  };

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const s = st.current;
      const action = keyAction(e);
      const handled = () => {
        poke();
        e.preventDefault();
      };
      if (action === 'stop') {
        e.preventDefault();
        leave();
        return;
      }
      // Any key shows the controls, including those the focus navigator or a dialog handles.
      poke();
      if (s.picker) return;
      if (s.menuOpen) {
        if (action === 'menu' || action === 'blue') {
          setMenuOpen(false);
          handled();
        }
        return;
      }
      if (s.stripOpen) return;

      const digit = action === 'unknown' ? digitOfKey(e) : null;
      if (digit !== null && s.hasQueue) {
        digits.press(digit);
        handled();
        return;
      }
      if (action === 'info') {
        setInfo((v) => !v);
        handled();
        return;
      }
      if (action === 'menu' || action === 'blue') {
        openMenu();
        handled();
        return;
      }
      // Enter on a button of the layer (Retry, Back) was already pressed by the focus navigator.
      const active = document.activeElement;
      if (action === 'enter' && active instanceof HTMLElement && active.hasAttribute(SN) && layerRef.current?.contains(active)) {
        poke();
        return;
      }
      const p = readPos();
      const hasDuration = p.duration > 0;
      if (!s.live) {
        const arrowOrEnter = action === 'enter' || action === 'left' || action === 'right' || action === 'up' || action === 'down';
        if (action === 'enter' && !s.controls) {
          const cd = countdownSeconds({
            hasQueue: s.hasQueue,
            dismissed: s.dismissed,
            hasNext: s.index + 1 < s.queue.length,
            positionSec: p.position,
            durationSec: p.duration,
          });
          if (cd !== null) {
            stepNext();
            handled();
            return;
          }
        }
        if (arrowOrEnter) {
          if (!s.controls) handled();
          return;
        }
        if (action === 'channelup') {
          stepBack();
          handled();
          return;
        }
        if (action === 'channeldown') {
          stepNext();
          handled();
          return;
        }
      }
      if (action === 'playpause' || (action === 'enter' && s.live)) {
        if (s.live && s.hasQueue) setStripOpen(true);
        else if (hasDuration) togglePause();
        handled();
        return;
      }
      if (action === 'play') {
        const h = handle();
        if (h) safe(() => h.setPaused(false), undefined);
        setPaused(false);
        handled();
        return;
      }
      if (action === 'pause') {
        const h = handle();
        if (hasDuration && h) {
          safe(() => h.setPaused(true), undefined);
          setPaused(true);
        }
        handled();
        return;
      }
      const seeks: Partial<Record<typeof action, number>> = { forward: 15, rewind: -5, right: 10, left: -10 };
      const by = seeks[action];
      if (by !== undefined) {
        if (hasDuration) seekBy(by);
        handled();
        return;
      }
      if (action === 'green' || action === 'yellow') {
        openPicker(action === 'green' ? 'AUDIO' : 'TEXT');
        handled();
        return;
      }
      if (s.live && (action === 'up' || action === 'channelup')) {
        liveStep(-1);
        handled();
        return;
      }
      if (s.live && (action === 'down' || action === 'channeldown')) {
        liveStep(1);
        handled();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the key listener is set once; it reads the player’s state from refs
  }, []);

  // The opener may move the player to another item of its queue after opening it.
  const propIndex = useRef(props.queueIndex);
  useEffect(() => {
    if (props.queueIndex === propIndex.current) return;
    propIndex.current = props.queueIndex;
    if (props.queueIndex !== undefined && props.queueIndex !== st.current.index) goTo(props.queueIndex);
  }, [props.queueIndex]);

  // ---------- Back ----------
  const countdown = countdownSeconds({
    hasQueue,
    dismissed,
    hasNext: index + 1 < queue.length,
    positionSec: pos.position,
    durationSec: pos.duration,
  });
  const countdownRef = useRef(countdown);
  countdownRef.current = countdown;
  useBackHandler(() => {
    if (countdownRef.current !== null && !st.current.live) setDismissed(true);
    else leave();
    return true;
  });

  // ---------- sleep timer ----------
  useEffect(() => {
    if (!sleepAt) return;
    const timer = setTimeout(leave, Math.max(0, sleepAt - Date.now()));
    return () => clearTimeout(timer);
  }, [sleepAt]);
  useEffect(() => {
    if (!menuOpen) return;
    const timer = setInterval(() => setClock(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [menuOpen]);

  // ---------- bus, native seek bar, screensaver, mirror ----------
  const publisher = useMemo(() => createStatePublisher(), []);
  const ctx = props.liveCtx;
  useEffect(() => {
    if (closed.current) return;
    publisher.publish(
      activeState(
        item?.title ?? '',
        live,
        pos.position,
        pos.duration,
        ctx ? { subtitle: ctx.subtitle, favorite: ctx.favorite, hasPrev: ctx.hasPrev, hasNext: ctx.hasNext } : undefined,
      ),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the context's fields, not its identity, decide a publication
  }, [publisher, item?.title, live, pos.position, pos.duration, ctx?.subtitle, ctx?.favorite, ctx?.hasPrev, ctx?.hasNext]);

  useEffect(
    () =>
      onPlayerCmd((action: PlayerCmd) => {
        const c = st.current.props.liveCtx;
        if (action === 'back') leave();
        else if (action === 'fullscreen') tryCall(appNative(), 'toggleFullscreen');
        else if (c) {
          if (action === 'prev') c.onPrev();
          else if (action === 'next') c.onNext();
          else if (action === 'fav') c.onFav();
        }
      }),
    [],
  );

  const osdWindow = hasNative('osdShow');
  const oscMode = pos.duration > 0 && !osdWindow ? 'auto' : 'never';
  useEffect(() => {
    tryCall(mpvNative(), 'osc', oscMode);
  }, [oscMode]);

  useEffect(() => {
    setScreensaver(false);
    const layer = layerRef.current;
    const stopMirror = layer ? mirrorPlayerLayer(layer) : () => {};
    return () => {
      closed.current = true;
      saveResumeNow();
      tryCall(mpvNative(), 'osc', 'never');
      publisher.publish({ ...INACTIVE_PLAYER_STATE });
      stopMirror();
      setScreensaver(true);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs once for the player’s life: start and final clean-up
  }, []);

  // ---------- rendering ----------
  const view = statusView({ spinner, stall, error, offline });
  const problem = view.error !== null || view.offline;
  const canRetry = !onSamsung;

  const audioTracks = tracks.filter((x) => x.type === 'AUDIO');
  const textTracks = tracks.filter((x) => x.type === 'TEXT');

  const pickTrack = (type: 'AUDIO' | 'TEXT', i: number) => {
    const h = handle();
    if (type === 'TEXT') {
      if (i < 0) setSubsOff(true);
      else setSubsOff(false);
    }
    if (!onSurface.current && h?.selectTrack) safe(() => h.selectTrack!(type, i), undefined);
    else safe(() => selectVideoTrack(surfaceVideo(), type, i), undefined);
    readTracks();
    setPicker(null);
  };

  const menuRows: MenuRow[] = [];
  if (menuOpen) {
    const close = () => setMenuOpen(false);
    if (live && startOver && item && props.onDeLaInceput) {
      const prog = startOver;
      const it = item;
      menuRows.push({
        id: 'startover',
        label: t('opt_start_over'),
        value: '⏮',
        onSelect: () => {
          close();
          props.onDeLaInceput?.(it, prog);
        },
      });
    }
    if (live && prevChannel) {
      const prev = prevChannel;
      menuRows.push({
        id: 'prev',
        label: t('opt_prev_channel'),
        value: prev.queue[prev.index]?.title ?? '',
        onSelect: () => {
          close();
          goTo(prev.index, prev.queue, prev.group);
        },
      });
    }
    const left = sleepMinutesLeft(sleepAt, clock);
    menuRows.push({
      id: 'sleep',
      label: t('opt_sleep'),
      value: left ? t('opt_sleep_left', { n: left }) : t('opt_off'),
      onSelect: () => {
        const now = Date.now();
        setClock(now);
        setSleepAt((d) => cycleSleepDeadline(d, now));
      },
    });
    if (audioTracks.length > 1) {
      menuRows.push({
        id: 'audio',
        label: t('audio_track'),
        value: (audioTracks.find((x) => x.activa) ?? audioTracks[0]).label,
        onSelect: () => {
          close();
          setPicker('AUDIO');
        },
      });
    }
    menuRows.push({
      id: 'audioonly',
      label: t('opt_audio_only'),
      value: t(audioOnly ? 'opt_on' : 'opt_off'),
      onSelect: () => setAudioOnly((v) => !v),
    });
    menuRows.push({
      id: 'aspect',
      label: t('opt_aspect'),
      value: t(`aspect_${prefs.aspect}`),
      onSelect: () => {
        const cur = getPrefs().aspect;
        // The Samsung player knows only letter-box and full-screen display modes.
        setPrefs({ aspect: onSamsung ? (cur === 'fit' ? 'fill' : 'fit') : ASPECT_CYCLE[cur] });
      },
    });
    menuRows.push({
      id: 'info',
      label: t('opt_info'),
      value: t(info ? 'opt_on' : 'opt_off'),
      onSelect: () => setInfo((v) => !v),
    });
  }

  const digitTitle = (() => {
    if (!typed) return '';
    const n = Number.parseInt(typed, 10);
    const hit = n >= 1 && n <= queue.length ? queue[n - 1] : undefined;
    return hit ? hit.title : t('num_no_channel');
  })();

  const now = nowAndNext(epg, Date.now() / 1000, 1);
  const showBand = live && controls && !stripOpen && !problem;
  const showBar = !live && controls && !problem;

  const infoRows = [
    stats.net ? `${t('mi_network')}: ${stats.net}` : '',
    stats.resolution ? `${t('mi_video')}: ${stats.resolution}` : '',
    stats.bitrate ? `${t('mi_bitrate')}: ${stats.bitrate}` : '',
  ].filter(Boolean);

  return (
    <>
      {!onSamsung && <div className="pl-backdrop" />}
      <div
        className={`pl-layer${onSamsung ? ' pl-layer--samsung' : ''}`}
        ref={layerRef}
        {...{ [PLAYER_LAYER_ATTR]: '' }}
        onMouseMove={poke}
      >
        <style>{`video::cue{font-size:${subtitleSize(prefs.subScale)}}`}</style>
        <div className="pl-slot" ref={slotRef} {...{ [VIDEO_SLOT_ATTR]: '' }} />

        {audioOnly && (
          <div className="pl-audio-only">
            {'🎧  '}
            {t('opt_audio_only')}
          </div>
        )}
        {noVideo !== null && !audioOnly && (
          <div className="pl-audio-only pl-no-video" role="status">
            {t('no_video_output', { detail: noVideo })}
          </div>
        )}

        {view.loading && !view.offline && (
          <div className="pl-status" role="status">
            <Spinner size={64} />
            <span>{t(view.loading)}</span>
          </div>
        )}

        {view.offline ? (
          <StatusLayer tone="error" title={t('net_offline')} hint={t('net_offline_hint')} onBack={leave} />
        ) : view.error ? (
          <StatusLayer
            tone="error"
            title={t(view.error.titleKey)}
            hint={view.error.hintKey ? t(view.error.hintKey) : (view.error.hint ?? '')}
            onRetry={canRetry ? reload : undefined}
            onBack={leave}
          />
        ) : null}

        {showBand && item && (
          <LiveBand
            item={item}
            number={index + 1}
            now={now.acum?.title ?? ''}
            next={now.urmeaza[0]?.title ?? ''}
            resolution={stats.resolution}
            queueLength={hasQueue ? queue.length : 0}
            osdWindow={osdWindow}
            onOptions={openMenu}
          />
        )}

        {showBar && (
          <VodBar
            title={item?.title ?? ''}
            position={pos.position}
            duration={pos.duration}
            paused={paused}
            canPrev={hasQueue && (index > 0 || pos.position > 3)}
            canNext={hasQueue && index + 1 < queue.length}
            hasSubtitles={textTracks.length > 0}
            onPrev={stepBack}
            onNext={stepNext}
            onPlayPause={togglePause}
            onSeekBy={seekBy}
            onSeekTo={(s) => {
              const h = handle();
              if (h) safe(() => h.seek(s, true), undefined);
              setPos((p) => ({ ...p, position: s }));
            }}
            onSubtitles={() => openPicker('TEXT')}
            onOptions={openMenu}
          />
        )}

        {typed && (
          <div className="pl-digits" aria-live="polite">
            <span className="pl-digits__num">{typed}</span>
            <span className="pl-digits__title">{digitTitle}</span>
          </div>
        )}

        {info && (
          <div className="pl-info">
            <div className="pl-info__title">{t('media_info')}</div>
            {infoRows.length ? infoRows.map((r) => <div key={r}>{r}</div>) : <div>—</div>}
          </div>
        )}

        {countdown !== null && !live && (
          <div className="pl-countdown">
            <div className="pl-countdown__n">{t('next_ep_in', { n: countdown })}</div>
            <div className="pl-countdown__title">{queue[index + 1]?.title ?? ''}</div>
            <div className="pl-countdown__hint">{t('next_ep_hint')}</div>
          </div>
        )}

        {stripOpen && (
          <ChannelStrip
            queue={queue}
            index={index}
            group={group}
            grupe={props.grupe}
            canaleDin={props.canaleDin}
            onPick={(items, i, g) => {
              setStripOpen(false);
              goTo(i, items, g);
            }}
            onClose={() => setStripOpen(false)}
          />
        )}

        {menuOpen && <OptionsMenu rows={menuRows} onClose={() => setMenuOpen(false)} />}

        {picker && (
          <TrackPicker
            type={picker}
            tracks={tracks}
            subtitlesOff={subsOff}
            onPick={(i) => pickTrack(picker, i)}
            onClose={() => setPicker(null)}
          />
        )}
      </div>
    </>
  );
}

function StatusLayer(p: { tone: 'error'; title: string; hint: string; onRetry?: () => void; onBack(): void }) {
  const { t } = useLocalisation();
  const hasRetry = p.onRetry !== undefined;
  useEffect(() => {
    const timer = setTimeout(() => {
      const el = document.querySelector<HTMLElement>('.pl-error [data-sn-autofocus]');
      el?.focus({ preventScroll: true });
    }, 30);
    return () => clearTimeout(timer);
  }, [hasRetry, p.title]);
  return (
    <div className={`pl-error pl-error--${p.tone}`} role="alert">
      <Icon name="alert" size={64} />
      <div className="pl-error__title">{p.title}</div>
      <div className="pl-error__hint">{p.hint}</div>
      <div className="pl-error__buttons">
        {p.onRetry && (
          <button type="button" className="btn" data-sn="" data-sn-autofocus="" data-pl="retry" onClick={p.onRetry}>
            {t('retry')}
          </button>
        )}
        <button type="button" className="btn" data-sn="" data-sn-autofocus={p.onRetry ? undefined : ''} data-pl="back" onClick={p.onBack}>
          {t('back')}
        </button>
      </div>
    </div>
  );
}

function LiveBand(p: {
  item: QueueItem;
  number: number;
  now: string;
  next: string;
  resolution: string;
  queueLength: number;
  osdWindow: boolean;
  onOptions(): void;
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
