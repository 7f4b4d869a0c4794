// What the player tells the rest of the host while it is open: the controls-bar window (what plays,
// and its commands back), mpv's own seek bar when there is no OSD window, the screensaver, and the
// mirror of the player's layer for the OSD window.

import { useEffect, useMemo, type RefObject } from 'react';
import { host } from '../../platform/hostPort';
import { useLatest } from '../useLatest';
import { activeState, createStatePublisher, INACTIVE_PLAYER_STATE, onPlayerCmd, type PlayerCmd } from './bus';
import { mirrorPlayerLayer } from './mirror';
import type { PlayerProps } from './types';

export function usePlayerBridges(
  p: {
    title: string;
    /** The logo or poster of what plays, as the provider gives it. */
    art: string;
    live: boolean;
    position: number;
    duration: number;
    liveCtx: PlayerProps['liveCtx'];
    paused: boolean;
    /** A picture is on screen and moving: the screensaver waits. */
    picturePlaying: boolean;
  },
  layerRef: RefObject<HTMLDivElement>,
  leave: () => void,
  /** Set once the player is leaving: nothing is published after that but the final inactive state. */
  closed: { current: boolean },
): { osdWindow: boolean } {
  const publisher = useMemo(() => createStatePublisher(), []);
  const latest = useLatest({ liveCtx: p.liveCtx, leave });
  const ctx = p.liveCtx;
  const subtitle = ctx?.subtitle;
  const favorite = ctx?.favorite;
  const hasPrev = ctx?.hasPrev;
  const hasNext = ctx?.hasNext;
  const hasCtx = !!ctx;

  useEffect(() => {
    if (closed.current) return;
    const flags = hasCtx ? { subtitle: subtitle ?? '', favorite: !!favorite, hasPrev: !!hasPrev, hasNext: !!hasNext } : undefined;
    publisher.publish(activeState(p.title, p.live, p.position, p.duration, flags, p.paused, p.art));
  }, [publisher, closed, p.title, p.art, p.live, p.position, p.duration, p.paused, hasCtx, subtitle, favorite, hasPrev, hasNext]);

  // The screensaver is held off only while a picture plays: a pause, a stream without a picture
  // (or played as sound only), a failure or the player closing let it run again.
  const picturePlaying = p.picturePlaying;
  useEffect(() => {
    if (closed.current) return;
    host().setScreensaver(!picturePlaying);
  }, [closed, picturePlaying]);

  useEffect(
    () =>
      onPlayerCmd((action: PlayerCmd) => {
        const c = latest.current.liveCtx;
        if (action === 'back') latest.current.leave();
        else if (action === 'fullscreen')
          host()
            .toggleFullscreen()
            .catch(() => undefined);
        else if (c) {
          if (action === 'prev') c.onPrev();
          else if (action === 'next') c.onNext();
          else if (action === 'fav') c.onFav();
        }
      }),
    [latest],
  );

  const osdWindow = host().has('osdWindow');
  const oscMode = p.duration > 0 && !osdWindow ? 'auto' : 'never';
  useEffect(() => {
    host().setOsc(oscMode);
  }, [oscMode]);

  useEffect(() => {
    const layer = layerRef.current;
    const stopMirror = layer ? mirrorPlayerLayer(layer) : () => {};
    return () => {
      closed.current = true;
      host().setOsc('never');
      publisher.publish({ ...INACTIVE_PLAYER_STATE });
      stopMirror();
      host().setScreensaver(true);
    };
  }, [publisher, layerRef, closed]);

  return { osdWindow };
}
