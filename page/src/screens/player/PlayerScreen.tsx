// The full-window player: one item or a queue (a live group, a season, a single film). Playback
// itself — engine, queue, reloads and retries, resume, stalls, sleep — is the `PlaybackSession`
// this screen subscribes to; keys become intents (`playerKeyIntent`); the live extras (band, strip,
// number zapping, start over) and the bridges to the host have their own hooks. What is left here
// is the screen's own state (controls, dialogs) and the layout.

import { useEffect, useRef, useState } from 'react';
import { getPrefs, setPrefs, subtitleSize, usePrefs } from '../../core/store/prefs';
import { useLocalisation } from '../../i18n';
import { dispatchBack } from '../../nav';
import { setSurfaceAspect } from '../../playback';
import { host } from '../../platform/hostPort';
import { Spinner } from '../Spinner';
import { useBackHandler } from '../useBackHandler';
import { useLatest } from '../useLatest';
import { ChannelStrip } from './ChannelStrip';
import { createControlsTimer } from './controlsTimer';
import { OptionsMenu, StreamOfferDialog, TrackPicker } from './Dialogs';
import { statusView } from './display';
import { LiveBand } from './LiveBand';
import { menuRows } from './menuRows';
import { PlayerNotices } from './PlayerNotices';
import { PLAYER_LAYER_ATTR, VIDEO_SLOT_ATTR } from './mirror';
import { countdownSeconds } from './queueRules';
import { StatusLayer } from './StatusLayer';
import type { PlayerProps } from './types';
import { useLiveExtras } from './useLiveExtras';
import { useRecordNow } from './useRecordNow';
import { usePlaybackSession } from './usePlaybackSession';
import { usePlayerBridges } from './usePlayerBridges';
import { usePlayerKeys } from './usePlayerKeys';
import { VodBar } from './VodBar';
import '../../styles/player.css';

const ASPECT_CYCLE = { fit: 'fill', fill: 'zoom', zoom: 'fit' } as const;

export function PlayerScreen(props: PlayerProps) {
  const { t } = useLocalisation();
  const prefs = usePrefs();
  const live = !!props.live;
  const layerRef = useRef<HTMLDivElement>(null);
  const slotRef = useRef<HTMLDivElement>(null);
  const closed = useRef(false);

  const [controls, setControls] = useState(true);
  const [picker, setPicker] = useState<'AUDIO' | 'TEXT' | null>(null);
  const [info, setInfo] = useState(false);
  const [subsOff, setSubsOff] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [audioOnly, setAudioOnly] = useState(false);
  const [clock, setClock] = useState(() => Date.now());

  const leave = () => {
    if (closed.current) return;
    closed.current = true;
    latest.current.props.onClose();
  };

  const { session, state: s } = usePlaybackSession(props, slotRef, {
    display: () => ({ controls: latest.current.controls, info: latest.current.info, bus: host().has('bus') }),
    onActivity: () => controlsTimer.poke(),
    onEngineEvent: (e) => {
      // The pointer over mpv's window is a mouse move, unless the host has the controls-bar window,
      // which is what pointer activity shows there (the band would bring up the OSD window over it).
      if (e.type === 'activity' && !host().has('osdWindow')) controlsTimer.poke();
      // A right click on the picture is Back, as it is over the mirrored layer.
      if (e.type === 'back') dispatchBack();
    },
    onSleep: () => leave(),
  });
  const { queue, index, pos, tracks } = s;
  const item = queue[index];
  const hasQueue = session.hasQueue;
  const extras = useLiveExtras(session, item, queue, props, t('num_no_channel'));
  const rec = useRecordNow(session, item, live, extras.programmes);
  const latest = useLatest({ props, controls, info, menuOpen });

  // ---------- controls visibility ----------
  const [controlsTimer] = useState(() =>
    createControlsTimer({
      live: () => live,
      canHide: () => !session.getState().paused && !latest.current.menuOpen,
      show: () => setControls(true),
      hide: () => setControls(false),
    }),
  );
  useEffect(() => () => controlsTimer.dispose(), [controlsTimer]);
  // The quiet spell starts again when playback resumes or the menu closes (the bar window can
  // resume playback without a key reaching this window).
  useEffect(() => {
    if (!s.paused && !menuOpen) controlsTimer.poke();
  }, [controlsTimer, s.paused, menuOpen]);

  useEffect(() => setPicker(null), [s.itemSerial]);
  useEffect(() => {
    setSurfaceAspect(prefs.aspect);
    // Samsung's player draws on its own plane: its display mode changes at once too.
    session.setPictureFormat(prefs.aspect);
  }, [session, prefs.aspect]);
  useEffect(() => {
    if (!menuOpen) return;
    const timer = setInterval(() => setClock(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [menuOpen]);

  // The opener may move the player to another item of its queue after opening it.
  const propIndex = useRef(props.queueIndex);
  useEffect(() => {
    if (props.queueIndex === propIndex.current) return;
    propIndex.current = props.queueIndex;
    if (props.queueIndex !== undefined) session.goTo(props.queueIndex);
  }, [session, props.queueIndex]);

  const countdown = countdownSeconds({
    hasQueue,
    dismissed: s.dismissed,
    hasNext: index + 1 < queue.length,
    positionSec: pos.position,
    durationSec: pos.duration,
  });
  useBackHandler(() => {
    if (countdown !== null && !live) session.dismissCountdown();
    else leave();
    return true;
  });

  const { osdWindow } = usePlayerBridges(
    {
      title: item?.title ?? '',
      art: item?.logo || item?.resume?.poster || '',
      live,
      position: pos.position,
      duration: pos.duration,
      liveCtx: props.liveCtx,
      paused: s.paused,
      picturePlaying: s.itemSerial > 0 && !s.paused && !s.spinner && !s.error && !s.noVideo && !audioOnly,
    },
    layerRef,
    leave,
    closed,
  );

  // ---------- keys ----------
  const openMenu = () => {
    setMenuOpen(true);
    extras.lookUpStartOver();
  };
  const openPicker = (type: 'AUDIO' | 'TEXT') => {
    if (session.readTracks().some((x) => x.type === type)) setPicker(type);
  };
  usePlayerKeys(
    session,
    {
      // The streams question takes every key, as the track picker does.
      picker: picker !== null || rec.offer !== null,
      menuOpen,
      stripOpen: extras.stripOpen,
      controls,
      poke: () => controlsTimer.poke(),
      leave,
      pressDigit: extras.pressDigit,
      toggleInfo: () => setInfo((v) => !v),
      openMenu,
      closeMenu: () => setMenuOpen(false),
      openStrip: () => extras.setStripOpen(true),
      openPicker,
      canRecord: rec.available,
      toggleRecord: rec.toggle,
    },
    layerRef,
  );

  // ---------- rendering ----------
  const view = statusView({ spinner: s.spinner, stall: s.stall, error: s.error, offline: s.offline });
  const problem = view.error !== null || view.offline;
  const audioTracks = tracks.filter((x) => x.type === 'AUDIO');
  const pickTrack = (type: 'AUDIO' | 'TEXT', i: number) => {
    if (type === 'TEXT') setSubsOff(i < 0);
    session.selectTrack(type, i);
    setPicker(null);
  };
  const rows = menuOpen
    ? menuRows(
        {
          live,
          startOver: extras.startOver,
          prevChannel: s.prevChannel,
          sleepAt: s.sleepAt,
          now: clock,
          audioTracks,
          audioOnly,
          aspect: prefs.aspect,
          info,
          record: rec.available ? (rec.recording ? 'stop' : 'start') : null,
        },
        {
          close: () => setMenuOpen(false),
          toggleRecord: rec.toggle,
          startOver: (prog) => item && props.onDeLaInceput?.(item, prog),
          previousChannel: () => session.goToPrevious(),
          cycleSleep: () => {
            const now = Date.now();
            setClock(now);
            session.cycleSleep(now);
          },
          pickAudio: () => setPicker('AUDIO'),
          toggleAudioOnly: () => setAudioOnly((v) => !v),
          // The Samsung player knows only letter-box and full-screen display modes.
          cycleAspect: () => {
            const cur = getPrefs().aspect;
            setPrefs({ aspect: s.onSamsung ? (cur === 'fit' ? 'fill' : 'fit') : ASPECT_CYCLE[cur] });
          },
          toggleInfo: () => setInfo((v) => !v),
        },
        t,
      )
    : [];

  return (
    <>
      {!s.onSamsung && <div className="pl-backdrop" />}
      <div
        className={`pl-layer${s.onSamsung ? ' pl-layer--samsung' : ''}`}
        ref={layerRef}
        {...{ [PLAYER_LAYER_ATTR]: '' }}
        onMouseMove={() => controlsTimer.poke()}
      >
        <style>{`video::cue{font-size:${subtitleSize(prefs.subScale)}}`}</style>
        <div className="pl-slot" ref={slotRef} {...{ [VIDEO_SLOT_ATTR]: '' }} />
        {audioOnly && <div className="pl-audio-only">{`🎧  ${t('opt_audio_only')}`}</div>}
        {s.noVideo !== null && !audioOnly && (
          <div className="pl-audio-only pl-no-video" role="status">
            {t('no_video_output', { detail: s.noVideo })}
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
            onRetry={s.onSamsung ? undefined : () => session.reload()}
            onBack={leave}
          />
        ) : null}
        {live && controls && !extras.stripOpen && !problem && item && (
          <LiveBand
            item={item}
            number={index + 1}
            now={extras.now}
            next={extras.next}
            resolution={s.stats.resolution}
            queueLength={hasQueue ? queue.length : 0}
            osdWindow={osdWindow}
            onOptions={openMenu}
            recordingSince={rec.recording ? rec.recording.start : null}
          />
        )}
        {!live && controls && !problem && (
          <VodBar
            title={item?.title ?? ''}
            position={pos.position}
            duration={pos.duration}
            paused={s.paused}
            canPrev={hasQueue && (index > 0 || pos.position > 3)}
            canNext={hasQueue && index + 1 < queue.length}
            hasSubtitles={tracks.some((x) => x.type === 'TEXT')}
            onPrev={() => session.stepBack()}
            onNext={() => session.stepNext()}
            onPlayPause={() => session.togglePause()}
            onSeekBy={(secs) => session.seekBy(secs)}
            onSeekTo={(secs) => session.seekTo(secs)}
            onSubtitles={() => openPicker('TEXT')}
            onOptions={openMenu}
          />
        )}
        <PlayerNotices
          typed={extras.typed}
          typedTitle={extras.typedTitle}
          info={info ? s.stats : null}
          countdown={live ? null : countdown}
          nextTitle={queue[index + 1]?.title ?? ''}
        />
        {extras.stripOpen && (
          <ChannelStrip
            queue={queue}
            index={index}
            group={s.group}
            grupe={props.grupe}
            canaleDin={props.canaleDin}
            onPick={(items, i, g) => {
              extras.setStripOpen(false);
              session.goTo(i, items, g);
            }}
            onClose={() => extras.setStripOpen(false)}
          />
        )}
        {menuOpen && <OptionsMenu rows={rows} onClose={() => setMenuOpen(false)} />}
        {rec.offer && <StreamOfferDialog offer={rec.offer} />}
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
