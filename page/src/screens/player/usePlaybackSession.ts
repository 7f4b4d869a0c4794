// The player screen's playback session: built once for the screen's life on the shared video
// surface (or the Samsung player), started after the first layout and disposed with the screen.

import { useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore, type RefObject } from 'react';
import { platformId } from '../../core/net';
import { getPrefs } from '../../core/store/prefs';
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
  stopSurface,
  surfaceVideo,
} from '../../playback';
import { hostPlayerEvents, videoElementEvents } from '../../playback/events';
import { useLatest } from '../useLatest';
import { PlaybackSession, type SessionEngines, type SessionOptions, type SessionState } from './session';
import type { PlayerProps } from './types';

const ENGINES: SessionEngines = {
  play: playOnSurface,
  restart: restartSurface,
  stop: stopSurface,
  currentUrl: currentSurfaceUrl,
  currentHandle: currentSurfaceHandle,
  video: surfaceVideo,
  listVideoTracks,
  selectVideoTrack,
  applyTrackPreferences,
  onStall: onStallState,
  createSamsung: createSamsungPlayer,
  hostEvents: hostPlayerEvents,
  videoEvents: videoElementEvents,
};

function samsungAvailable(): boolean {
  if (platformId() !== 'tizen') return false;
  const w = globalThis as unknown as { webapis?: { avplay?: unknown } };
  return !!w.webapis?.avplay;
}

export type ScreenHooks = Pick<SessionOptions, 'display' | 'onActivity' | 'onEngineEvent' | 'onSleep'>;

export function usePlaybackSession(
  props: PlayerProps,
  slotRef: RefObject<HTMLDivElement>,
  hooks: ScreenHooks,
): { session: PlaybackSession; state: SessionState } {
  const from = useLatest({ props, hooks });
  // The surface's owner token, and whether the surface is under this screen's slot.
  const surface = useMemo(() => ({ attached: false }), []);
  const [session] = useState(() => {
    const hasQueue = !!props.queue && props.queue.length > 0;
    const s = new PlaybackSession({
      queue: hasQueue ? props.queue! : [{ url: props.url ?? '', title: props.title ?? '', resume: props.resume }],
      index: props.queueIndex ?? 0,
      group: props.grupaCurenta,
      live: !!props.live,
      hasQueue,
      useSamsung: !props.live && samsungAvailable(),
      engines: ENGINES,
      slot: () => slotRef.current,
      ensureSurface: () => {
        const slot = slotRef.current;
        if (surface.attached || !slot) return;
        surface.attached = true;
        attachVideoSurface(surface, slot, { aspect: getPrefs().aspect, layer: 55 });
      },
      display: () => from.current.hooks.display(),
      onIndexChange: (i) => from.current.props.onIndexChange?.(i),
      onGroupChange: (g) => from.current.props.onGrupa?.(g),
      onActivity: () => from.current.hooks.onActivity(),
      onEngineEvent: (e) => from.current.hooks.onEngineEvent(e),
      onSleep: () => from.current.hooks.onSleep(),
    });
    return s;
  });

  // The surface sits under the player's slot before the first item starts; the Samsung player
  // draws on its own plane and takes the surface only when it falls back to it.
  useLayoutEffect(() => {
    if (!session.getState().onSamsung) session.ensureSurface();
    return () => {
      if (surface.attached) detachVideoSurface(surface);
      surface.attached = false;
    };
  }, [session, surface]);

  useEffect(() => {
    session.start();
    return () => session.dispose();
  }, [session]);

  const state = useSyncExternalStore(
    (l) => session.subscribe(l),
    () => session.getState(),
  );
  return { session, state };
}
