// HLS through media source extensions (hls.js), loaded on first use. Fatal network errors are
// retried four times with a growing pause and fatal media errors recovered twice before the player
// screen hears about them; any buffered fragment proves the stream healthy again.

import { bandwidthText, bitrateText, resolutionText } from '../stats';
import type { PlayerHandle } from '../types';
import { elementControls, startElement } from './element';

export interface HlsLevelLike {
  width?: number;
  height?: number;
  bitrate?: number;
}

export interface HlsErrorData {
  type?: string;
  details?: string;
  fatal?: boolean;
}

/** The part of an hls.js instance this engine uses. */
export interface HlsInstanceLike {
  loadSource(url: string): void;
  attachMedia(media: HTMLMediaElement): void;
  startLoad(): void;
  recoverMediaError(): void;
  destroy(): void;
  on(event: string, listener: (event: string, data: never) => void): void;
  levels?: HlsLevelLike[];
  currentLevel?: number;
  bandwidthEstimate?: number;
}

export interface HlsClassLike {
  new (config: Record<string, unknown>): HlsInstanceLike;
  Events: { MANIFEST_PARSED: string; ERROR: string; FRAG_BUFFERED: string };
  ErrorTypes: { NETWORK_ERROR: string; MEDIA_ERROR: string };
}

export const HLS_CONFIG = {
  lowLatencyMode: false,
  enableWorker: true,
  backBufferLength: 30,
  manifestLoadingMaxRetry: 4,
  levelLoadingMaxRetry: 4,
  fragLoadingMaxRetry: 6,
} as const;

/** Fatal network errors retried before the stream is declared unavailable. */
export const HLS_NETWORK_RETRIES = 4;
/** Fatal media errors recovered before the stream is declared broken. */
export const HLS_MEDIA_RECOVERIES = 2;

export const loadHls = (): Promise<HlsClassLike> => import('hls.js').then((m) => (m as unknown as { default: HlsClassLike }).default);

export function createHlsHandle(
  video: HTMLVideoElement,
  url: string,
  onError: (text: string) => void,
  load: () => Promise<HlsClassLike> = loadHls,
): PlayerHandle {
  let hls: HlsInstanceLike | undefined;
  let destroyed = false;
  let networkErrors = 0;
  let mediaErrors = 0;
  let retryTimer: ReturnType<typeof setTimeout> | undefined;

  const onFatal = (Hls: HlsClassLike, inst: HlsInstanceLike, data: HlsErrorData): void => {
    if (data.type === Hls.ErrorTypes.NETWORK_ERROR) {
      if (networkErrors < HLS_NETWORK_RETRIES) {
        networkErrors++;
        if (retryTimer !== undefined) clearTimeout(retryTimer);
        retryTimer = setTimeout(() => {
          retryTimer = undefined;
          if (!destroyed) inst.startLoad();
        }, networkErrors * 1000);
        return;
      }
      onError('stream indisponibil');
      return;
    }
    if (data.type === Hls.ErrorTypes.MEDIA_ERROR) {
      if (mediaErrors < HLS_MEDIA_RECOVERIES) {
        mediaErrors++;
        inst.recoverMediaError();
        return;
      }
      onError('eroare media');
      return;
    }
    onError(data.details ? String(data.details) : 'playback error');
  };

  load().then(
    (Hls) => {
      if (destroyed) return;
      try {
        const inst = new Hls({ ...HLS_CONFIG });
        hls = inst;
        inst.on(Hls.Events.MANIFEST_PARSED, () => {
          if (!destroyed) startElement(video);
        });
        inst.on(Hls.Events.FRAG_BUFFERED, () => {
          networkErrors = 0;
          mediaErrors = 0;
        });
        inst.on(Hls.Events.ERROR, (_event, data: HlsErrorData) => {
          if (destroyed || !data || !data.fatal) return;
          onFatal(Hls, inst, data);
        });
        inst.loadSource(url);
        inst.attachMedia(video);
      } catch {
        onError('playback error');
      }
    },
    () => {
      if (!destroyed) onError('playback error');
    },
  );

  const currentLevel = (): HlsLevelLike | undefined => {
    const i = hls?.currentLevel;
    return hls?.levels && typeof i === 'number' && i >= 0 ? hls.levels[i] : undefined;
  };

  return {
    kind: 'hls',
    ...elementControls(video),
    stats() {
      const level = currentLevel();
      const resolution = resolutionText(video.videoWidth, video.videoHeight) || resolutionText(level?.width, level?.height);
      return { resolution, bitrate: bitrateText(level?.bitrate), net: bandwidthText(hls?.bandwidthEstimate) };
    },
    destroy() {
      destroyed = true;
      if (retryTimer !== undefined) clearTimeout(retryTimer);
      retryTimer = undefined;
      const inst = hls;
      hls = undefined;
      try {
        inst?.destroy();
      } catch {
        // The element is reset by the next engine anyway.
      }
    },
  };
}
