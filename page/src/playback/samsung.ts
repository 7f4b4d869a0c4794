// Samsung's own player (webapis.avplay) for films and episodes on Tizen TVs: it decodes formats the
// video element does not and draws on a video plane beneath the page, so the page is made
// transparent over the picture while it plays.

import { logToHost } from './log';
import { isSdAnamorphic, normalisePictureFormat } from './picture';
import { bitrateText, resolutionText } from './stats';
import { registerForSuspension, unregisterFromSuspension } from './suspend';
import { normaliseLanguage } from './tracks';
import type { PictureFormat, PlayerHandle, TrackInfo } from './types';

/** The avplay object as far as this player uses it. */
interface AvPlay {
  open(url: string): void;
  close(): void;
  stop(): void;
  play(): void;
  pause(): void;
  prepareAsync(ok: () => void, fail: (e: unknown) => void): void;
  setListener(listener: Record<string, (...args: unknown[]) => void>): void;
  setDisplayRect(x: number, y: number, w: number, h: number): void;
  setDisplayMethod(mode: string): void;
  setStreamingProperty(name: string, value: string): void;
  setSilentSubtitle?(silent: boolean): void;
  getDuration(): number;
  getCurrentTime(): number;
  getState(): string;
  seekTo(ms: number, ok?: () => void, fail?: (e: unknown) => void): void;
  getCurrentStreamInfo?(): AvStreamInfo[];
  getTotalTrackInfo?(): AvStreamInfo[];
  setSelectTrack?(type: string, index: number): void;
  suspend?(): void;
  restore?(): void;
}

interface AvStreamInfo {
  index: number | string;
  type: string;
  extra_info?: string | Record<string, unknown>;
}

const FRAME_W = 1920;
const FRAME_H = 1080;

function avplay(): AvPlay | undefined {
  const w = globalThis as unknown as { webapis?: { avplay?: AvPlay } };
  const a = w.webapis?.avplay;
  return a && typeof a === 'object' && typeof a.open === 'function' ? a : undefined;
}

function attempt<T>(f: () => T): T | undefined {
  try {
    return f();
  } catch {
    return undefined;
  }
}

function extra(info: AvStreamInfo): Record<string, unknown> {
  const e = info.extra_info;
  if (e && typeof e === 'object') return e;
  if (typeof e === 'string') {
    const parsed = attempt(() => JSON.parse(e) as unknown);
    if (parsed && typeof parsed === 'object') return parsed as Record<string, unknown>;
  }
  return {};
}

/** The first of several spellings the platform uses across firmware versions. */
function field(o: Record<string, unknown>, ...names: string[]): string {
  for (const n of names) {
    const v = o[n];
    if (v !== undefined && v !== null && String(v).trim() !== '') return String(v).trim();
  }
  return '';
}

export function codecName(fourCC: string): string {
  const c = fourCC.trim().toUpperCase();
  const bare = c.replace(/[^A-Z0-9]/g, '');
  if (bare === '') return '';
  if (bare === 'AC3') return 'AC-3';
  if (bare === 'EAC3' || bare === 'EC3') return 'E-AC-3';
  if (bare.startsWith('MPEG') || bare === 'MPGA') return 'MPEG';
  if (bare === 'AAC' || bare.startsWith('MP4A')) return 'AAC';
  if (bare.startsWith('DTS')) return 'DTS';
  return c;
}

export function channelsName(channels: string): string {
  const n = Number(channels);
  if (!Number.isFinite(n) || n <= 0) return '';
  if (n === 1) return 'mono';
  if (n === 2) return 'stereo';
  if (n === 6) return '5.1';
  if (n === 8) return '7.1';
  return `${n} ch`;
}

/** One entry of the Samsung player's track list: language code, codec and channel layout. */
export function avTrackInfo(info: AvStreamInfo, position: number, active: boolean): TrackInfo | undefined {
  const type = String(info.type).toUpperCase();
  if (type !== 'AUDIO' && type !== 'TEXT') return undefined;
  const e = extra(info);
  const rawLang = field(e, 'language', 'track_lang', 'lang');
  const language = normaliseLanguage(rawLang);
  const parts: string[] = [];
  parts.push(language === 'und' ? `Pista ${position}` : language);
  if (type === 'AUDIO') {
    const codec = codecName(field(e, 'fourCC', 'codec'));
    const ch = channelsName(field(e, 'channels', 'channel'));
    if (codec) parts.push(codec);
    if (ch) parts.push(ch);
  }
  return { index: Number(info.index), type, language, label: parts.join(' · '), activa: active };
}

interface Callbacks {
  onError(text: string): void;
  onEnd(): void;
  onReady(): void;
}

export function createSamsungPlayer(anchor: HTMLElement, url: string, cb: Callbacks, aspect?: PictureFormat): PlayerHandle | undefined {
  const av = avplay();
  if (!av) return undefined;
  try {
    av.open(url);
  } catch {
    logToHost('[avplay] open failed, cad pe motorul pe <video>');
    attempt(() => av.close());
    return undefined;
  }

  let destroyed = false;
  let live = false;
  let durationMs = 0;
  let resolution = '';
  let bitrate = '';
  let videoW = 0;
  let videoH = 0;
  let isPaused = false;
  let resumeAtMs = 0;
  let textOn = true;
  const restoredStyles: Array<[HTMLElement, string]> = [];

  const placeDisplay = (): void => {
    const r = anchor.getBoundingClientRect();
    const sx = FRAME_W / (window.innerWidth || FRAME_W);
    const sy = FRAME_H / (window.innerHeight || FRAME_H);
    const x = Math.max(0, Math.round(r.left * sx));
    const y = Math.max(0, Math.round(r.top * sy));
    const w = Math.max(1, Math.round(r.width * sx));
    const h = Math.max(1, Math.round(r.height * sy));
    attempt(() => av.setDisplayRect(x, y, w, h));
  };

  const makeTransparent = (): void => {
    const chain: HTMLElement[] = [];
    for (let el: HTMLElement | null = anchor; el; el = el.parentElement) chain.push(el);
    if (!chain.includes(document.body)) chain.push(document.body);
    if (!chain.includes(document.documentElement)) chain.push(document.documentElement);
    for (const el of chain) {
      restoredStyles.push([el, el.style.background]);
      el.style.background = 'transparent';
    }
  };

  const restoreBackgrounds = (): void => {
    for (const [el, bg] of restoredStyles.splice(0)) el.style.background = bg;
  };

  let prepared = false;
  let format: PictureFormat = aspect ?? 'fit';
  // Letter box for "fit" (full screen for anamorphic SD, see isSdAnamorphic), full screen otherwise.
  const applyDisplayMode = (): void => {
    const fit = normalisePictureFormat(format) === 'fit';
    const mode = fit && !isSdAnamorphic(videoW, videoH) ? 'PLAYER_DISPLAY_MODE_LETTER_BOX' : 'PLAYER_DISPLAY_MODE_FULL_SCREEN';
    attempt(() => av.setDisplayMethod(mode));
  };

  const readStreamInfo = (): void => {
    const infos = attempt(() => av.getCurrentStreamInfo?.()) ?? [];
    const v = infos.find((i) => String(i.type).toUpperCase() === 'VIDEO');
    if (!v) return;
    const e = extra(v);
    videoW = Number(field(e, 'Width', 'width')) || 0;
    videoH = Number(field(e, 'Height', 'height')) || 0;
    resolution = resolutionText(videoW, videoH);
    bitrate = bitrateText(Number(field(e, 'Bit_rate', 'bit_rate', 'bitrate')) || 0);
  };

  const onPrepared = (): void => {
    if (destroyed) return;
    makeTransparent();
    const d = Number(attempt(() => av.getDuration()));
    durationMs = Number.isFinite(d) && d > 0 ? d : 0;
    live = durationMs === 0;
    readStreamInfo();
    prepared = true;
    applyDisplayMode();
    try {
      av.play();
    } catch {
      logToHost('[avplay] play failed');
      cb.onError('playback error');
      return;
    }
    cb.onReady();
  };

  try {
    av.setListener({
      onstreamcompleted: () => {
        if (!destroyed) cb.onEnd();
      },
      onerror: () => {
        if (!destroyed) cb.onError('playback error');
      },
    });
    av.setStreamingProperty('ADAPTIVE_INFO', 'BITRATES=|STARTBITRATE=LOWEST');
    placeDisplay();
    attempt(() => av.setSilentSubtitle?.(false));
    av.prepareAsync(onPrepared, () => {
      if (destroyed) return;
      logToHost('[avplay] prepare failed');
      cb.onError('playback error');
    });
  } catch {
    logToHost('[avplay] prepare failed');
    // Reported after the caller holds the handle, as an asynchronous failure would be.
    queueMicrotask(() => {
      if (!destroyed) cb.onError('playback error');
    });
  }

  const currentMs = (): number => {
    const t = Number(attempt(() => av.getCurrentTime()));
    return Number.isFinite(t) && t > 0 ? t : 0;
  };

  const seekToMs = (ms: number): void => {
    const target = Math.max(0, durationMs > 0 ? Math.min(ms, durationMs - 1000) : ms);
    attempt(() =>
      av.seekTo(
        Math.round(target),
        () => undefined,
        () => undefined,
      ),
    );
  };

  const handle: PlayerHandle = {
    kind: 'avplay',
    stats() {
      placeDisplay();
      if (!resolution) readStreamInfo();
      return { resolution, bitrate, net: '' };
    },
    position: () => ({ position: currentMs() / 1000, duration: live ? 0 : durationMs / 1000 }),
    seek(seconds, absolute) {
      if (live || !Number.isFinite(seconds)) return;
      seekToMs(absolute ? seconds * 1000 : currentMs() + seconds * 1000);
    },
    togglePause() {
      handle.setPaused(!isPaused);
    },
    setPaused(paused) {
      if (paused) attempt(() => av.pause());
      else attempt(() => av.play());
      isPaused = !!paused;
    },
    paused: () => isPaused,
    setPictureFormat(next) {
      format = next;
      // Before the item is prepared the mode is set there, with the stream's size known.
      if (prepared && !destroyed) applyDisplayMode();
    },
    suspend() {
      resumeAtMs = currentMs();
      if (typeof av.suspend === 'function') attempt(() => av.suspend!());
      else attempt(() => av.pause());
    },
    restore() {
      if (typeof av.restore === 'function') attempt(() => av.restore!());
      attempt(() => av.play());
      isPaused = false;
      // Some firmware restarts the stream from the beginning after a restore.
      if (!live && resumeAtMs > 1000 && currentMs() < 1000) seekToMs(resumeAtMs);
    },
    listTracks() {
      const total = attempt(() => av.getTotalTrackInfo?.()) ?? [];
      const current = attempt(() => av.getCurrentStreamInfo?.()) ?? [];
      const activeIndex = (type: string): number => {
        const c = current.find((i) => String(i.type).toUpperCase() === type);
        return c ? Number(c.index) : -1;
      };
      const counts: Record<string, number> = { AUDIO: 0, TEXT: 0 };
      const out: TrackInfo[] = [];
      for (const info of total) {
        const type = String(info.type).toUpperCase();
        if (type !== 'AUDIO' && type !== 'TEXT') continue;
        counts[type]++;
        const active = Number(info.index) === activeIndex(type) && (type === 'AUDIO' || textOn);
        const t = avTrackInfo(info, counts[type], active);
        if (t) out.push(t);
      }
      return out;
    },
    selectTrack(type, index) {
      if (type === 'TEXT' && index < 0) {
        textOn = false;
        attempt(() => av.setSilentSubtitle?.(true));
        return;
      }
      attempt(() => av.setSelectTrack?.(type, index));
      if (type === 'TEXT') {
        textOn = true;
        attempt(() => av.setSilentSubtitle?.(false));
      }
    },
    destroy() {
      if (destroyed) return;
      destroyed = true;
      unregisterFromSuspension(handle);
      attempt(() => av.stop());
      attempt(() => av.close());
      restoreBackgrounds();
    },
  };
  registerForSuspension(handle);
  return handle;
}
