// One engine handle for a URL on the surface's video element.

import { isSafeRemoteUrl } from '../../core/net';
import { recordingId } from '../../platform/recordingUrl';
import { detectCapabilities, resolvePlayback, type EngineCapabilities } from '../choose';
import { logEngine } from '../log';
import { registerForSuspension, unregisterFromSuspension } from '../suspend';
import type { EngineName, PlaybackErrorCallback, PlayerHandle } from '../types';
import { createHlsHandle } from './hls';
import { inertHandle } from './inert';
import { createMpegtsHandle } from './mpegts';
import { createMpvHandle } from './mpv';
import { createNativeHandle } from './nativ';

export const BLOCKED_STREAM_TEXT = 'Flux blocat: adresa duce in reteaua locala, nu la un server de streaming.';

export interface CreatedEngine {
  handle: PlayerHandle;
  /** Undefined for a refused URL. */
  engine?: EngineName;
  /** The URL the engine plays (the Apple WebKit correction may have changed it). */
  url: string;
}

export function createEngine(
  video: HTMLVideoElement,
  url: string,
  onError: PlaybackErrorCallback,
  caps?: Partial<EngineCapabilities>,
): CreatedEngine {
  // A recording is played by its id, and only by mpv (the host finds the file).
  if (recordingId(url) !== null) {
    if (caps?.mpv ?? detectCapabilities().mpv) return { handle: createMpvHandle(video, url), engine: 'mpv', url };
    onError(BLOCKED_STREAM_TEXT);
    return { handle: inertHandle(), url };
  }
  if (!isSafeRemoteUrl(url)) {
    onError(BLOCKED_STREAM_TEXT);
    return { handle: inertHandle(), url };
  }
  const choice = resolvePlayback(url, caps);
  logEngine(choice.engine, choice.hlsNativ, choice.url);

  if (choice.engine === 'mpv') return { handle: createMpvHandle(video, choice.url), engine: 'mpv', url: choice.url };

  let handle: PlayerHandle;
  if (choice.engine === 'mpegts') handle = createMpegtsHandle(video, choice.url, onError);
  else if (choice.engine === 'hls') handle = createHlsHandle(video, choice.url, onError);
  else handle = createNativeHandle(video, choice.url, onError);
  return { handle: withSuspension(handle), engine: choice.engine, url: choice.url };
}

/** Registers a page engine for suspension while the page is hidden; destroying it unregisters it. */
export function withSuspension(handle: PlayerHandle): PlayerHandle {
  registerForSuspension(handle);
  const destroy = handle.destroy.bind(handle);
  handle.destroy = () => {
    unregisterFromSuspension(handle);
    destroy();
  };
  return handle;
}
