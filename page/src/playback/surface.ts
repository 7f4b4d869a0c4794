// The one video element of the page. Screens do not own video elements: a screen lays out an empty
// slot (the anchor) and attaches the surface to it; the surface follows the slot on screen. Keeping
// a single element lets a channel change, or a preview that becomes the full-screen player, reuse
// the running stream instead of tearing down and rebuilding a decoder.

import { isSafeRemoteUrl } from '../core/net';
import { platformId } from '../platform/detect';
import { resolvePlayback } from './choose';
import { createEngine } from './engines/create';
import { applyPictureTransform, normalisePictureFormat, pictureTransform } from './picture';
import { StallTracker } from './stall';
import type { PictureFormat, PlaybackErrorCallback, PlayerHandle, StallState } from './types';

export const SURFACE_POSITION_MS = 250;
export const SURFACE_DEFAULT_LAYER = 5;

interface Geometry {
  l: number;
  t: number;
  w: number;
  h: number;
}

interface SurfaceState {
  container?: HTMLDivElement;
  video?: HTMLVideoElement;
  owner: object | null;
  anchor: HTMLElement | null;
  geom: Geometry | null;
  shown: boolean;
  posTimer?: ReturnType<typeof setInterval>;
  handle?: PlayerHandle;
  url: string;
  onError?: PlaybackErrorCallback;
  format: PictureFormat;
  detachTimer?: ReturnType<typeof setTimeout>;
  /** Grows on every attach and detach: a deferred detach or hide only acts if nothing came since. */
  detachGen: number;
  /** Grows on every start and stop: errors of a replaced handle are not reported. */
  playGen: number;
}

const state: SurfaceState = {
  owner: null,
  anchor: null,
  geom: null,
  shown: false,
  url: '',
  format: 'fit',
  detachGen: 0,
  playGen: 0,
};

const stall = new StallTracker({
  pausedWithoutError: () => !!state.video && state.video.paused && !state.video.error,
  documentHidden: () => typeof document !== 'undefined' && document.hidden,
});

function onTv(): boolean {
  const p = platformId();
  return p === 'tizen' || p === 'webos';
}

export function surfaceVideo(): HTMLVideoElement {
  if (state.video && state.container) return state.video;
  const container = document.createElement('div');
  container.setAttribute('data-video-surface', '');
  Object.assign(container.style, {
    position: 'fixed',
    left: '0px',
    top: '0px',
    width: '1px',
    height: '1px',
    background: '#000',
    pointerEvents: 'none',
    overflow: 'hidden',
    display: 'none',
    zIndex: String(SURFACE_DEFAULT_LAYER),
  });
  const video = document.createElement('video');
  video.autoplay = true;
  video.playsInline = true;
  video.setAttribute('playsinline', '');
  video.setAttribute('webkit-playsinline', '');
  Object.assign(video.style, { width: '100%', height: '100%', display: 'block', background: '#000', objectFit: 'contain' });
  video.addEventListener('loadedmetadata', applyFormat);
  video.addEventListener('resize', applyFormat);
  video.addEventListener('timeupdate', () => stall.frame());
  container.appendChild(video);
  // First in the body: the desktop bridge measures the document's first video element.
  document.body.prepend(container);
  state.container = container;
  state.video = video;
  return video;
}

function applyFormat(): void {
  const video = state.video;
  if (!video) return;
  const g = state.geom;
  applyPictureTransform(video, pictureTransform(state.format, video.videoWidth, video.videoHeight, g?.w ?? 0, g?.h ?? 0));
}

/** Places the container over the anchor; writes styles only when the rounded box changed. */
function positionPass(): void {
  const a = state.anchor;
  const c = state.container;
  if (!a || !c || !a.isConnected) return;
  const r = a.getBoundingClientRect();
  if (!(r.width >= 1 && r.height >= 1)) return;
  const g: Geometry = { l: Math.round(r.left), t: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
  const last = state.geom;
  if (state.shown && last && last.l === g.l && last.t === g.t && last.w === g.w && last.h === g.h) return;
  c.style.left = g.l + 'px';
  c.style.top = g.t + 'px';
  c.style.width = g.w + 'px';
  c.style.height = g.h + 'px';
  c.style.display = 'block';
  state.geom = g;
  state.shown = true;
  applyFormat();
}

function startLoop(): void {
  if (state.posTimer !== undefined) return;
  state.posTimer = setInterval(positionPass, SURFACE_POSITION_MS);
  window.addEventListener('resize', positionPass);
}

function stopLoop(): void {
  if (state.posTimer !== undefined) clearInterval(state.posTimer);
  state.posTimer = undefined;
  window.removeEventListener('resize', positionPass);
}

function nextFrame(cb: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => cb());
  else setTimeout(cb, 16);
}

function hideSurface(): void {
  stopLoop();
  const gen = state.detachGen;
  nextFrame(() =>
    nextFrame(() => {
      if (gen !== state.detachGen || !state.container) return;
      state.container.style.display = 'none';
      state.shown = false;
    }),
  );
}

export function attachVideoSurface(owner: object, anchor: HTMLElement, opts?: { aspect?: PictureFormat; layer?: number }): void {
  const video = surfaceVideo();
  if (state.detachTimer !== undefined) clearTimeout(state.detachTimer);
  state.detachTimer = undefined;
  state.detachGen++;
  state.owner = owner;
  state.anchor = anchor;
  state.format = normalisePictureFormat(opts?.aspect ?? 'fit');
  video.muted = false;
  state.container!.style.zIndex = String(opts?.layer ?? SURFACE_DEFAULT_LAYER);
  state.geom = null;
  state.shown = false;
  positionPass();
  startLoop();
}

export function detachVideoSurface(owner: object): void {
  if (owner !== state.owner) return;
  const c = state.container;
  if (c) {
    c.style.left = '0px';
    c.style.top = '0px';
    c.style.width = '1px';
    c.style.height = '1px';
  }
  state.geom = null;
  const gen = ++state.detachGen;
  if (state.detachTimer !== undefined) clearTimeout(state.detachTimer);
  state.detachTimer = setTimeout(() => {
    state.detachTimer = undefined;
    // Another owner attached in the same turn (a player replaced by a player): keep playing.
    if (gen !== state.detachGen) return;
    state.owner = null;
    state.anchor = null;
    hideSurface();
    stopSurface();
  }, 0);
}

function restartStall(): void {
  if (onTv()) stall.start();
}

export function playOnSurface(url: string, onError: PlaybackErrorCallback): PlayerHandle | undefined {
  state.onError = onError;
  if (!url) {
    stopSurface();
    return undefined;
  }
  if (url === state.url && state.handle) return state.handle;
  const video = surfaceVideo();
  const current = state.handle;
  if (current?.swap && isSafeRemoteUrl(url)) {
    // Only a stream the element plays by itself can take the element's source over; a URL that
    // needs another engine gets a new handle.
    const next = resolvePlayback(url);
    if (next.engine === 'nativ') {
      state.playGen++;
      current.swap(next.url);
      state.url = url;
      restartStall();
      return current;
    }
  }
  if (current) {
    state.handle = undefined;
    safeDestroy(current);
  }
  const gen = ++state.playGen;
  const report = (text: string): void => {
    if (gen === state.playGen) state.onError?.(text);
  };
  state.url = url;
  const created = createEngine(video, url, report);
  // A refused URL reported synchronously above; the handle is still the current one (inert).
  state.handle = created.handle;
  restartStall();
  return created.handle;
}

function safeDestroy(h: PlayerHandle): void {
  try {
    h.destroy();
  } catch {
    // A failing teardown must not keep the next stream from starting.
  }
}

export function stopSurface(): void {
  const h = state.handle;
  state.handle = undefined;
  state.url = '';
  state.onError = undefined;
  state.playGen++;
  if (h) safeDestroy(h);
  stall.stop();
}

export function restartSurface(onError: PlaybackErrorCallback): PlayerHandle | undefined {
  const url = state.url;
  if (!url) return undefined;
  stopSurface();
  return playOnSurface(url, onError);
}

export function currentSurfaceUrl(): string {
  return state.url;
}

export function currentSurfaceHandle(): PlayerHandle | undefined {
  return state.handle;
}

export function setSurfaceAspect(format: PictureFormat | 'cover'): void {
  state.format = normalisePictureFormat(format);
  applyFormat();
}

export function onStallState(listener: (s: StallState) => void): () => void {
  return stall.subscribe(listener);
}
