// Live MPEG-TS over media source extensions. The library is loaded on first use so that the bundle
// the desktop host runs (where mpv plays) does not carry it.

import { logToHost } from '../log';
import { resolutionText } from '../stats';
import type { PlayerHandle } from '../types';
import { elementControls } from './element';

/** The part of mpegts.js this engine uses. */
export interface MpegtsPlayerLike {
  attachMediaElement(el: HTMLMediaElement): void;
  load(): void;
  play(): Promise<void> | void;
  unload(): void;
  detachMediaElement(): void;
  destroy(): void;
  on(event: string, listener: (...args: unknown[]) => void): void;
}

export interface MpegtsLike {
  createPlayer(source: Record<string, unknown>, config?: Record<string, unknown>): MpegtsPlayerLike;
  Events: { ERROR: string };
}

export const loadMpegts = (): Promise<MpegtsLike> =>
  import('mpegts.js').then((m) => (m as unknown as { default?: MpegtsLike }).default ?? (m as unknown as MpegtsLike));

export function createMpegtsHandle(
  video: HTMLVideoElement,
  url: string,
  onError: (text: string) => void,
  load: () => Promise<MpegtsLike> = loadMpegts,
): PlayerHandle {
  let player: MpegtsPlayerLike | undefined;
  let destroyed = false;

  load().then(
    (lib) => {
      if (destroyed) return;
      try {
        player = lib.createPlayer(
          { type: 'mse', isLive: true, url },
          { enableWorker: true, enableStashBuffer: false, stashInitialSize: 128 },
        );
        player.on(lib.Events.ERROR, (type, details, info) => {
          logToHost('[mpegts] error ' + [type, details, safeJson(info)].filter((x) => x !== undefined && x !== '').join(' '));
          onError('playback error');
        });
        player.attachMediaElement(video);
        player.load();
        const p = player.play();
        if (p && typeof p.then === 'function') p.then(undefined, () => undefined);
      } catch (e) {
        logToHost('[mpegts] error ' + String(e));
        onError('playback error');
      }
    },
    (e) => {
      if (destroyed) return;
      logToHost('[mpegts] error ' + String(e));
      onError('playback error');
    },
  );

  return {
    kind: 'native',
    ...elementControls(video),
    stats: () => ({ resolution: resolutionText(video.videoWidth, video.videoHeight), bitrate: '', net: '' }),
    destroy() {
      destroyed = true;
      const p = player;
      player = undefined;
      if (!p) return;
      for (const step of [() => p.unload(), () => p.detachMediaElement(), () => p.destroy()]) {
        try {
          step();
        } catch {
          // Tearing down continues with the next step.
        }
      }
    },
  };
}

function safeJson(v: unknown): string {
  if (v === undefined) return '';
  try {
    return typeof v === 'string' ? v : JSON.stringify(v);
  } catch {
    return String(v);
  }
}
