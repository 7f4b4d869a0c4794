// Which engine plays a URL on this platform: the TV's own player on Samsung and LG, mpv inside the
// desktop host, otherwise the page players for the stream shapes they handle, else the video element.

import { mpvNative } from '../platform/bridge';
import { platformId, userAgent as currentUserAgent, type PlatformId } from '../platform/detect';
import type { EngineName } from './types';
import { isAppleWebKit, isHlsLike, isTsLike, liveTsAsHls } from './urls';

export interface EngineCapabilities {
  platform: PlatformId;
  /** The host's playback bridge exists and reports itself available. */
  mpv: boolean;
  /** The MPEG-TS page player can play live streams over media source extensions. */
  mseLive: boolean;
  /** The HLS page player is supported. */
  hlsSuportat: boolean;
  /** The video element plays HLS itself. */
  hlsNativ: boolean;
}

export interface EngineChoice {
  engine: EngineName;
  /** The URL to play: the one asked for, or its HLS form after the Apple WebKit correction. */
  url: string;
  /** The capability as used for the choice (written in the engine log line). */
  hlsNativ: boolean;
}

const H264_AAC = 'video/mp4; codecs="avc1.42E01E,mp4a.40.2"';

interface MediaSourceLike {
  isTypeSupported?: (type: string) => boolean;
}

function mediaSourceClass(): MediaSourceLike | undefined {
  const g = globalThis as unknown as {
    MediaSource?: MediaSourceLike;
    ManagedMediaSource?: MediaSourceLike;
    WebKitMediaSource?: MediaSourceLike;
  };
  return g.MediaSource ?? g.ManagedMediaSource ?? g.WebKitMediaSource;
}

function supportsType(ms: MediaSourceLike | undefined, type: string): boolean {
  try {
    return !!ms && typeof ms.isTypeSupported === 'function' && ms.isTypeSupported(type);
  } catch {
    return false;
  }
}

// The two page players are loaded only when they play, so their own support checks are not at hand
// when the engine is chosen. These tests ask the same questions the libraries ask: media source
// extensions that accept H.264/AAC in MP4 (both), plus a streaming fetch for live MPEG-TS.
function mseLiveSupported(): boolean {
  const g = globalThis as unknown as { fetch?: unknown; ReadableStream?: unknown };
  return supportsType(mediaSourceClass(), H264_AAC) && typeof g.fetch === 'function' && typeof g.ReadableStream === 'function';
}

function hlsJsSupported(): boolean {
  const ms = mediaSourceClass();
  if (!ms) return false;
  const sb = (globalThis as unknown as { SourceBuffer?: { prototype?: Record<string, unknown> } }).SourceBuffer;
  if (sb && !(sb.prototype && typeof sb.prototype.appendBuffer === 'function' && typeof sb.prototype.remove === 'function')) return false;
  return [H264_AAC, 'video/mp4; codecs="av01.0.01M.08"', 'video/mp4; codecs="vp09.00.50.08"', 'audio/mp4; codecs="mp4a.40.2"'].some((t) =>
    supportsType(ms, t),
  );
}

let probe: HTMLVideoElement | undefined;

function videoPlaysHls(): boolean {
  try {
    if (typeof document === 'undefined') return false;
    probe ??= document.createElement('video');
    return probe.canPlayType('application/vnd.apple.mpegurl') !== '';
  } catch {
    return false;
  }
}

export function detectCapabilities(): EngineCapabilities {
  const m = mpvNative();
  return {
    platform: platformId(),
    mpv: !!m && !!m.available,
    mseLive: mseLiveSupported(),
    hlsSuportat: hlsJsSupported(),
    hlsNativ: videoPlaysHls(),
  };
}

function pick(url: string, caps: EngineCapabilities): EngineName {
  if (caps.platform === 'tizen' || caps.platform === 'webos') return 'nativ';
  if (caps.mpv) return 'mpv';
  if (isTsLike(url) && caps.mseLive) return 'mpegts';
  if (isHlsLike(url) && caps.hlsSuportat && !caps.hlsNativ) return 'hls';
  return 'nativ';
}

/** The engine and the URL it is given. Capabilities not passed are detected. */
export function resolvePlayback(url: string, caps?: Partial<EngineCapabilities>, userAgent?: string): EngineChoice {
  const full: EngineCapabilities = { ...detectCapabilities(), ...stripUndefined(caps) };
  const engine = pick(url, full);
  // Safari's media source extensions handle live MPEG-TS badly while its own player takes HLS, and
  // an Xtream panel serves every live channel in both forms.
  if (engine === 'mpegts' && full.hlsNativ && isAppleWebKit(userAgent ?? currentUserAgent())) {
    const hls = liveTsAsHls(url);
    if (hls !== undefined) return { engine: pick(hls, full), url: hls, hlsNativ: full.hlsNativ };
  }
  return { engine, url, hlsNativ: full.hlsNativ };
}

export function choosePlaybackEngine(url: string, caps?: Partial<EngineCapabilities>, userAgent?: string): EngineName {
  return resolvePlayback(url, caps, userAgent).engine;
}

function stripUndefined<T extends object>(o: Partial<T> | undefined): Partial<T> {
  const out: Partial<T> = {};
  if (!o) return out;
  for (const k of Object.keys(o) as (keyof T)[]) if (o[k] !== undefined) out[k] = o[k];
  return out;
}
