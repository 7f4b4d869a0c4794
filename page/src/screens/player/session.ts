// One playback session: a queue, the engine playing its current item, and everything the user sees
// of that engine — loading, errors, the network, stalls, position, statistics and tracks — with the
// rules around them: automatic retries after a network loss, resume positions, the end of an item,
// the previous channel and the sleep timer. It holds no React: the player screen subscribes to its
// state and calls its methods, and its timers are the ordinary ones (fake in tests).
//
// Every engine reports through one event stream (`EngineEvent`): the page's video element, mpv in
// the desktop host and the Samsung player. Handles are guarded, so no engine throws into the screen.

import { isOnline, markPlaybackAlive, onConnectivity, requestConnectivityProbe } from '../../core/net/connectivity';
import { getPrefs } from '../../core/store/prefs';
import { findResume, removeResume } from '../../core/store/resume';
import { t as tr } from '../../i18n';
import type { EngineEvent, EngineListener } from '../../playback/events';
import { guardHandle } from '../../playback/guard';
import type { PictureFormat, PlaybackPosition, PlaybackStats, PlayerHandle, StallState, TrackInfo } from '../../playback/types';
import { failureKey } from './display';
import { clampStep, endAction, vodStepBack } from './queueRules';
import { resumeSeekSeconds, saveResumePosition } from './resumeRules';
import { createAutoRetry, type AutoRetry } from './retryBudget';
import { cycleSleepDeadline } from './sleepTimer';
import { preferredTrackChoices } from './trackPrefs';
import type { QueueItem } from './types';

export const POLL_MS = 500;
export const SAVE_MS = 10_000;
export const TRACKS_AFTER_MS = 2500;
export const PAUSE_READBACK_MS = 150;
const SEEK_TAIL_SEC = 5;
const POLL_TAIL_SEC = 20;

const EMPTY_STATS: PlaybackStats = { resolution: '', bitrate: '', net: '' };
const NO_POSITION: PlaybackPosition = { position: 0, duration: 0 };

/** What the session needs of the engines (the shared video surface and the Samsung player). */
export interface SessionEngines {
  play(url: string, onError: (text: string) => void): PlayerHandle | undefined;
  restart(onError: (text: string) => void): PlayerHandle | undefined;
  stop(): void;
  currentUrl(): string;
  currentHandle(): PlayerHandle | undefined;
  video(): HTMLVideoElement;
  listVideoTracks(v: HTMLVideoElement): TrackInfo[];
  selectVideoTrack(v: HTMLVideoElement, type: 'AUDIO' | 'TEXT', index: number): void;
  applyTrackPreferences(v: HTMLVideoElement, audioLang: string, subLang: string): void;
  onStall(listener: (s: StallState) => void): () => void;
  /** The Samsung television's own player (films there); undefined when it cannot open the URL. */
  createSamsung?(
    slot: HTMLElement,
    url: string,
    cb: { onError(text: string): void; onEnd(): void; onReady(): void },
    format: PictureFormat,
  ): PlayerHandle | undefined;
  /** Engine events from outside the page (mpv in the desktop host). */
  hostEvents(emit: EngineListener): () => void;
  videoEvents(v: HTMLVideoElement, emit: EngineListener): () => void;
}

/**
 * May hold a live zap back to ask the user first: true when it took the zap over, and then calls
 * `go` if (and when) the zap goes ahead.
 */
export type ZapGate = (to: QueueItem, go: () => void) => boolean;

export interface PrevChannel {
  queue: readonly QueueItem[];
  index: number;
  group?: string;
}

export interface SessionState {
  queue: readonly QueueItem[];
  index: number;
  group?: string;
  /** The current item plays on the Samsung player (false after a fallback to the surface). */
  onSamsung: boolean;
  spinner: boolean;
  error: string;
  offline: boolean;
  stall: StallState;
  paused: boolean;
  pos: PlaybackPosition;
  stats: PlaybackStats;
  tracks: readonly TrackInfo[];
  /** Why mpv shows no picture on this machine (it plays the sound), or null. */
  noVideo: string | null;
  /** The next-episode countdown was dismissed for this item. */
  dismissed: boolean;
  prevChannel: PrevChannel | null;
  /** When the sleep timer closes the player (ms since the epoch), 0 when off. */
  sleepAt: number;
  /** Grows with every item started. */
  itemSerial: number;
}

export interface SessionOptions {
  queue: readonly QueueItem[];
  index: number;
  group?: string;
  live: boolean;
  /** The opener gave a queue (a live group, a season), not a single item. */
  hasQueue: boolean;
  /** Films on a Samsung television play on its own player. */
  useSamsung: boolean;
  engines: SessionEngines;
  /** The place of the picture (the Samsung player's anchor). */
  slot(): HTMLElement | null;
  /** Puts the shared surface under the slot (once; the Samsung player does without it). */
  ensureSurface(): void;
  /** The screen's display that makes polling worth it: controls or the information panel shown. */
  display(): { controls: boolean; info: boolean; bus: boolean };
  onIndexChange?(index: number): void;
  onGroupChange?(group: string): void;
  /** Something the user should see the controls for: an item starts, playback pauses. */
  onActivity(): void;
  /** mpv's window: the pointer moved over it, or it was right-clicked (Back). */
  onEngineEvent(e: Extract<EngineEvent, { type: 'activity' | 'back' }>): void;
  /** The sleep timer ran out. */
  onSleep(): void;
}

export class PlaybackSession {
  private state: SessionState;
  private readonly listeners = new Set<(s: SessionState) => void>();
  private readonly opts: SessionOptions;
  private readonly retry: AutoRetry;
  private handleRef: PlayerHandle | undefined;
  private onSurface = false;
  private pendingSeek: number | undefined;
  private reloadPos: number | undefined;
  private firstStart = true;
  private tracksApplied = false;
  private startedUrl: string | null = null;
  private endItem: (() => void) | undefined;
  private sleepTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly cleanups: (() => void)[] = [];
  private disposed = false;
  private zapGate: ZapGate | null = null;

  constructor(opts: SessionOptions) {
    this.opts = opts;
    const length = opts.queue.length;
    this.state = {
      queue: opts.queue,
      index: clampStep(opts.index, 0, length || 1),
      group: opts.group,
      onSamsung: opts.useSamsung,
      spinner: false,
      error: '',
      offline: !isOnline(),
      stall: 'merge',
      paused: false,
      pos: NO_POSITION,
      stats: EMPTY_STATS,
      tracks: [],
      noVideo: null,
      dismissed: false,
      prevChannel: null,
      sleepAt: 0,
      itemSerial: 0,
    };
    this.retry = createAutoRetry({ isOnline, reload: () => this.reload() });
  }

  get live(): boolean {
    return this.opts.live;
  }
  /** The opener gave a queue (a live group, a season), not a single item. */
  get hasQueue(): boolean {
    return this.opts.hasQueue;
  }

  getState(): SessionState {
    return this.state;
  }

  item(): QueueItem | undefined {
    return this.state.queue[this.state.index];
  }

  subscribe(listener: (s: SessionState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<SessionState>): void {
    if (this.disposed) return;
    let changed = false;
    for (const k of Object.keys(patch) as (keyof SessionState)[]) {
      if (this.state[k] !== patch[k]) changed = true;
    }
    if (!changed) return;
    this.state = { ...this.state, ...patch };
    for (const l of [...this.listeners]) l(this.state);
  }

  /** Starts the first item and listens to the engines, the network and the stall tracker. */
  start(): void {
    const e = this.opts.engines;
    const emit = (ev: EngineEvent) => this.onEngineEvent(ev);
    this.cleanups.push(
      e.videoEvents(e.video(), emit),
      e.hostEvents(emit),
      e.onStall((stall) => this.setStall(stall)),
      onConnectivity((online) => this.onConnectivityChange(online)),
    );
    const poll = setInterval(() => this.poll(), POLL_MS);
    const save = setInterval(() => this.saveResume(), SAVE_MS);
    this.cleanups.push(() => {
      clearInterval(poll);
      clearInterval(save);
    });
    this.startItem();
  }

  /** Saves the position, stops the item's engine and every timer. */
  dispose(): void {
    if (this.disposed) return;
    this.saveResume();
    this.endItem?.();
    this.endItem = undefined;
    this.retry.dispose();
    clearTimeout(this.sleepTimer);
    for (const c of this.cleanups.splice(0)) c();
    this.disposed = true;
    this.listeners.clear();
  }

  /** The handle now playing: the Samsung player's, else the surface's. */
  handle(): PlayerHandle | undefined {
    const h = this.onSurface ? (this.opts.engines.currentHandle() ?? this.handleRef) : this.handleRef;
    return h ? guardHandle(h) : undefined;
  }

  /** Position and duration in seconds from the handle, else from the video element. */
  readPos(): PlaybackPosition {
    const h = this.handle();
    if (h) return h.position();
    const v = this.opts.engines.video();
    const d = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : 0;
    return { position: v.currentTime || 0, duration: d };
  }

  /** Puts the shared surface under the player's slot (once). */
  ensureSurface(): void {
    this.opts.ensureSurface();
  }

  // ---------- the queue ----------

  /** Plays item `i` of `items` (the current queue when not given); `group` after a group switch. */
  goTo(i: number, items?: readonly QueueItem[], group?: string): void {
    const s = this.state;
    const queue = items ?? s.queue;
    if (!queue.length) return;
    const index = clampStep(i, 0, queue.length);
    if (queue === s.queue && index === s.index) return;
    const gate = this.zapGate;
    if (gate && this.live && gate(queue[index], () => this.zapTo(queue, index, group))) return;
    this.zapTo(queue, index, group);
  }

  private zapTo(queue: readonly QueueItem[], index: number, group?: string): void {
    const s = this.state;
    if (this.disposed || (queue === s.queue && index === s.index)) return;
    const patch: Partial<SessionState> = { queue, index };
    if (this.live) patch.prevChannel = { queue: s.queue, index: s.index, group: s.group };
    const groupChanged = group !== undefined && group !== s.group;
    if (groupChanged) patch.group = group;
    this.set(patch);
    if (groupChanged) this.opts.onGroupChange?.(group);
    this.opts.onIndexChange?.(index);
    if ((this.item()?.url ?? '') !== this.startedUrl) this.startItem();
  }

  /** Live zaps ask `gate` first (null: they go ahead at once). */
  setZapGate(gate: ZapGate | null): void {
    this.zapGate = gate;
  }

  /**
   * Lets go of the stream now playing (the provider sees its connection close) and shows the
   * spinner until the next item starts.
   */
  releaseStream(): void {
    this.endItem?.();
    this.endItem = undefined;
    this.opts.engines.stop();
    this.handleRef = undefined;
    this.startedUrl = null;
    this.set({ spinner: true, error: '' });
  }

  /** Back to the channel played before the last zap. */
  goToPrevious(): void {
    const prev = this.state.prevChannel;
    if (prev) this.goTo(prev.index, prev.queue, prev.group);
  }

  /** Live: the channel `delta` places away. */
  liveStep(delta: number): void {
    if (this.hasQueue) this.goTo(clampStep(this.state.index, delta, this.state.queue.length));
  }

  /** VOD "previous": restarts the item a few seconds in, else goes to the one before. */
  stepBack(): void {
    if (!this.hasQueue) return;
    const step = vodStepBack(this.state.index, this.readPos().position);
    if (step.kind === 'restart') this.handle()?.seek(0, true);
    else if (step.kind === 'go') this.goTo(step.index);
  }

  stepNext(): void {
    const s = this.state;
    if (this.hasQueue && s.index + 1 < s.queue.length) this.goTo(s.index + 1);
  }

  dismissCountdown(): void {
    this.set({ dismissed: true });
  }

  // ---------- playback controls ----------

  togglePause(): void {
    const h = this.handle();
    if (!h) return;
    h.togglePause();
    setTimeout(() => this.set({ paused: h.paused() }), PAUSE_READBACK_MS);
  }

  setPaused(paused: boolean): void {
    this.handle()?.setPaused(paused);
    this.set({ paused });
  }

  seekBy(secs: number): void {
    this.handle()?.seek(secs, false);
  }

  seekTo(secs: number): void {
    this.handle()?.seek(secs, true);
    this.set({ pos: { ...this.state.pos, position: secs } });
  }

  cycleSleep(now = Date.now()): void {
    const sleepAt = cycleSleepDeadline(this.state.sleepAt, now);
    clearTimeout(this.sleepTimer);
    if (sleepAt) this.sleepTimer = setTimeout(() => this.opts.onSleep(), Math.max(0, sleepAt - Date.now()));
    this.set({ sleepAt });
  }

  /** The picture format of the Samsung player changes at once (the surface follows the preference). */
  setPictureFormat(format: PictureFormat): void {
    this.handleRef?.setPictureFormat?.(format);
  }

  // ---------- tracks ----------

  readTracks(): readonly TrackInfo[] {
    const h = this.handle();
    const e = this.opts.engines;
    let list: TrackInfo[];
    if (!this.onSurface && h?.listTracks) list = h.listTracks();
    else {
      try {
        list = e.listVideoTracks(e.video());
      } catch {
        list = [];
      }
    }
    this.set({ tracks: list });
    return list;
  }

  selectTrack(type: 'AUDIO' | 'TEXT', index: number): void {
    const h = this.handle();
    const e = this.opts.engines;
    if (!this.onSurface && h?.selectTrack) h.selectTrack(type, index);
    else {
      try {
        e.selectVideoTrack(e.video(), type, index);
      } catch {
        // A track list that changed under the picker: the list is read again below.
      }
    }
    this.readTracks();
  }

  private applyPrefsOnce(): void {
    if (this.tracksApplied || !this.onSurface) return;
    this.tracksApplied = true;
    const p = getPrefs();
    const e = this.opts.engines;
    try {
      e.applyTrackPreferences(e.video(), p.audioLang, p.subLang);
    } catch {
      // The preferred languages are a wish; the stream plays with its defaults.
    }
    this.readTracks();
  }

  // ---------- errors, reloads and automatic retries ----------

  private readonly onEngineError = (text: string): void => {
    this.set({ error: text || 'playback error', spinner: false });
    this.retry.error();
  };

  /** Starts the current item again, at the position it had (Retry, automatic retries). */
  reload(): void {
    const p = this.readPos();
    if (p.position > 0 && p.duration > 0) this.reloadPos = p.position;
    this.set({ error: '', stall: 'merge', spinner: true, offline: false });
    if (!this.onSurface) {
      this.startItem();
      return;
    }
    this.pendingSeek = this.reloadPos;
    this.reloadPos = undefined;
    this.tracksApplied = false;
    const e = this.opts.engines;
    const url = this.item()?.url ?? '';
    const again = e.currentUrl() === url ? e.restart(this.onEngineError) : undefined;
    this.handleRef = again ?? e.play(url, this.onEngineError);
  }

  private onConnectivityChange(online: boolean): void {
    const s = this.state;
    if (!online) {
      this.set({ offline: true });
      this.retry.offline();
    } else {
      this.retry.online(s.error !== '' || s.stall === 'asteapta' || s.stall === 'mort');
    }
  }

  private setStall(stall: StallState): void {
    this.set({ stall });
    if (stall === 'asteapta' || stall === 'mort') requestConnectivityProbe();
  }

  // ---------- events of the engines ----------

  private onEngineEvent(e: EngineEvent): void {
    switch (e.type) {
      case 'playing':
        this.set({ spinner: false });
        break;
      case 'progress':
        this.set({ spinner: false });
        markPlaybackAlive();
        break;
      case 'paused':
        this.set({ paused: e.paused });
        if (e.paused) this.opts.onActivity();
        break;
      case 'metadata':
        this.onVideoMetadata();
        break;
      case 'loaded': {
        this.set({ spinner: false });
        const target = this.pendingSeek;
        const h = this.handle();
        if (target !== undefined && h) {
          this.pendingSeek = undefined;
          h.seek(target, true);
        }
        break;
      }
      case 'ended':
        this.onEnded();
        break;
      case 'error': {
        // The host names why (the provider refused, this machine shows no video, ...); mpv's own
        // words ("loading failed") are kept only for a failure it could not name.
        const key = failureKey(e.kind);
        this.onEngineError(key ? tr(key) : e.text || 'playback error');
        break;
      }
      case 'novideo':
        this.set({ noVideo: e.text || tr('play_fail_no_video') });
        break;
      case 'activity':
      case 'back':
        this.opts.onEngineEvent(e);
        break;
    }
  }

  private onVideoMetadata(): void {
    this.readTracks();
    this.applyPrefsOnce();
    const v = this.opts.engines.video();
    const d = Number.isFinite(v.duration) && v.duration > 0 ? v.duration : 0;
    const target = this.pendingSeek;
    if (d > 0 && target !== undefined) {
      this.pendingSeek = undefined;
      if (target < d - SEEK_TAIL_SEC) v.currentTime = target;
    }
  }

  private onEnded(): void {
    const s = this.state;
    this.set({ spinner: false });
    const action = endAction(this.live, s.index, this.hasQueue ? s.queue.length : 0, s.dismissed);
    if (action.kind === 'error') {
      this.onEngineError('playback error');
      return;
    }
    const it = this.item();
    if (it?.resume) removeResume(it.resume.kind, it.resume.id);
    if (action.kind === 'next') this.goTo(action.index);
  }

  // ---------- starting an item ----------

  private startItem(): void {
    this.endItem?.();
    this.endItem = undefined;
    const it = this.item();
    const url = it?.url ?? '';
    this.startedUrl = url;
    this.tracksApplied = false;
    this.set({
      tracks: [],
      pos: NO_POSITION,
      stats: EMPTY_STATS,
      dismissed: false,
      noVideo: null,
      itemSerial: this.state.itemSerial + 1,
    });
    if (!url) {
      this.set({ error: tr('playback_error'), spinner: false });
      return;
    }
    this.set({ error: '' });
    this.opts.onActivity();

    const stored = it?.resume ? findResume(it.resume.kind, it.resume.id) : undefined;
    this.pendingSeek = this.reloadPos ?? resumeSeekSeconds(stored);
    this.reloadPos = undefined;

    const e = this.opts.engines;
    let samsung: PlayerHandle | undefined;
    let trackTimer: ReturnType<typeof setTimeout> | undefined;
    if (this.opts.useSamsung && e.createSamsung) {
      e.stop();
      this.set({ spinner: true });
      const raw = e.createSamsung(
        this.opts.slot() ?? document.body,
        url,
        {
          onError: this.onEngineError,
          onEnd: () => this.onEngineEvent({ type: 'ended' }),
          onReady: () => this.onSamsungReady(),
        },
        getPrefs().aspect,
      );
      samsung = raw ? guardHandle(raw) : undefined;
      this.handleRef = samsung;
    }
    this.onSurface = !samsung;
    this.set({ onSamsung: !!samsung });
    if (!samsung) {
      this.opts.ensureSurface();
      if (this.firstStart && e.currentUrl() !== url) this.set({ spinner: true });
      this.handleRef = e.play(url, this.onEngineError);
      trackTimer = setTimeout(() => {
        this.readTracks();
        this.applyPrefsOnce();
      }, TRACKS_AFTER_MS);
    }
    this.firstStart = false;

    this.endItem = () => {
      clearTimeout(trackTimer);
      this.saveResume(it);
      if (samsung) {
        samsung.destroy();
        if (this.handleRef === samsung) this.handleRef = undefined;
      }
    };
  }

  private onSamsungReady(): void {
    this.set({ spinner: false });
    const h = this.handleRef;
    if (!h) return;
    const p = getPrefs();
    for (const c of preferredTrackChoices([...this.readTracks()], p.audioLang, p.subLang)) h.selectTrack?.(c.type, c.index);
    this.readTracks();
    if (this.pendingSeek !== undefined) {
      h.seek(this.pendingSeek, true);
      this.pendingSeek = undefined;
    }
  }

  // ---------- polls and saving ----------

  private poll(): void {
    const s = this.state;
    const d = this.opts.display();
    const tail = s.pos.duration > 0 && s.pos.duration - s.pos.position < POLL_TAIL_SEC;
    // A VOD item's duration is read until it is known, so the tail rules can start.
    const unknown = !this.live && s.pos.duration === 0;
    if (!(d.controls || d.info || tail || (d.bus && s.pos.duration > 0) || unknown)) return;
    const h = this.handle();
    const p = this.readPos();
    if (p.position !== s.pos.position || p.duration !== s.pos.duration) this.set({ pos: p });
    if (!h) return;
    if (d.controls || d.info) {
      const next = h.stats();
      const old = this.state.stats;
      if (old.resolution !== next.resolution || old.bitrate !== next.bitrate || old.net !== next.net) this.set({ stats: next });
    }
    this.set({ paused: h.paused() });
  }

  /** Saves (or drops) the continue-watching entry of `it` at the position playing now. */
  saveResume(it: QueueItem | undefined = this.item()): void {
    if (!it?.resume || this.live || this.disposed) return;
    const p = this.readPos();
    saveResumePosition(it.resume, it.url, p.position, p.duration);
  }
}
