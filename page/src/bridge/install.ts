// Bridge between the interface and the desktop host: window.mpvNative (native playback) and
// window.appNative (the application shell), built on the host's page API (`window.__OVZ__`).
// Every command goes through `invoke`, typed by the host's declared interface
// (src/platform/hostApi.ts). desktop.ts installs it.

import { recordingId } from '../platform/recordingUrl';
import type { BusMessageTypes, CommandArgs, CommandResult, HostCommand, HostEventTypes, MpvEvent, RectArgs } from '../platform/hostApi';

export interface PageApi {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(name: string, cb: (e: { event: string; payload: unknown } | undefined) => void): Promise<() => void>;
  emit(name: string, payload?: unknown): Promise<void>;
}

type Listener = (payload: unknown) => void;

/** The delay before a channel change reaches mpv: a held channel key asks for one stream, not ten. */
export const PLAY_DEBOUNCE_MS = 100;
/** The delay before a stop reaches mpv: a stop followed at once by a play keeps mpv's window. */
export const STOP_DELAY_MS = 300;

/** A promise's rejection is of no interest to a fire-and-forget caller. */
function quiet(p: unknown): void {
  if (p && typeof (p as Promise<unknown>).catch === 'function') (p as Promise<unknown>).catch(() => {});
}

/** Xtream panels serve a live channel as an HLS playlist or as the plain stream; mpv zaps faster on the stream. */
export function xtreamRewrite(url: string): string {
  const s = String(url);
  if (/\/live\/.+\.m3u8(\?|$)/i.test(s)) return s.replace(/\.m3u8(\?|$)/i, (_m, after: string) => '.ts' + after);
  return s;
}

function fmt(n: number): string {
  return Number(n).toFixed(4);
}

export function installBridge(api: PageApi, mpvAvailable: boolean): void {
  const search = String(location.search || '');
  const IS_CONTROLS = /[?&](controls|osd)=1/.test(search);
  const IS_OSD = /[?&]osd=1/.test(search);

  let mpvActive = false;
  let mpvLoaded = false;
  let noVideo = false; // the current stream plays without a picture (no video output opens)
  const eventSubs: Listener[] = [];
  let lastRectKey = '';
  let rafId = 0;
  let playTimer: ReturnType<typeof setTimeout> | null = null;
  let stopTimer: ReturnType<typeof setTimeout> | null = null;
  let pendingUrl: string | null = null;
  let pendingLive = false;
  let currentUrl: string | null = null;

  function invoke<K extends HostCommand>(cmd: K, args: CommandArgs<K>): Promise<CommandResult<K>> {
    return api.invoke(cmd, args) as Promise<CommandResult<K>>;
  }

  // Fire and forget: results and errors of background calls are of no interest.
  function invokeQuiet<K extends HostCommand>(cmd: K, args: CommandArgs<K>): void {
    try {
      quiet(api.invoke(cmd, args));
    } catch {
      /* ignored */
    }
  }

  function listen<K extends keyof HostEventTypes | keyof BusMessageTypes>(name: K, cb: Listener): Promise<() => void> {
    return api.listen(name, (e) => cb(e ? e.payload : undefined));
  }

  function notify(p: unknown): void {
    for (const sub of eventSubs.slice()) {
      try {
        sub(p);
      } catch {
        /* a subscriber's failure is its own */
      }
    }
  }

  function onMpvEvent(raw: unknown): void {
    const p = (raw && typeof raw === 'object' ? raw : {}) as Partial<MpvEvent>;
    if (p.type === 'loaded') {
      // While a change of channel waits out its debounce, mpv still loads the stream being left:
      // its "loaded" must not bring the window back with that stream's picture.
      if (playTimer === null) mpvLoaded = true;
    } else if (p.type === 'error' || p.type === 'ended') {
      mpvLoaded = false;
      currentUrl = null;
    } else if (p.type === 'retry') {
      mpvLoaded = false;
    } else if (p.type === 'novideo') {
      // mpv plays the sound with no picture to draw: its window would only hide the page, which
      // says why the screen has no picture.
      noVideo = true;
    }
    notify(p);
  }

  try {
    quiet(listen('mpv-event', onMpvEvent));
  } catch {
    /* no event bus: playback events never arrive */
  }

  function pushRect(): void {
    const v = document.querySelector('video');
    let payload: RectArgs = { fx: 0, fy: 0, fw: 0, fh: 0, visible: false };
    if (mpvActive && mpvLoaded && !noVideo && v) {
      const r = v.getBoundingClientRect();
      const iw = window.innerWidth || 1;
      const ih = window.innerHeight || 1;
      if (r.width >= 2 && r.height >= 2) {
        payload = { fx: r.left / iw, fy: r.top / ih, fw: r.width / iw, fh: r.height / ih, visible: true };
      }
    }
    const key = [fmt(payload.fx), fmt(payload.fy), fmt(payload.fw), fmt(payload.fh), payload.visible ? 'true' : 'false'].join(',');
    if (key !== lastRectKey) {
      lastRectKey = key;
      invokeQuiet('mpv_set_rect', payload);
    }
  }

  function loopStep(): void {
    rafId = 0;
    try {
      pushRect();
    } catch {
      /* the next frame tries again */
    }
    if (mpvActive) rafId = requestAnimationFrame(loopStep);
  }

  function startLoop(): void {
    if (IS_CONTROLS || rafId !== 0) return;
    rafId = requestAnimationFrame(loopStep);
  }

  function play(rawUrl: string, live?: boolean): Promise<boolean> {
    const url = recordingId(rawUrl) === null ? xtreamRewrite(rawUrl) : rawUrl;
    mpvActive = true;
    pendingUrl = url;
    pendingLive = !!live;
    startLoop();
    if (stopTimer !== null) {
      clearTimeout(stopTimer);
      stopTimer = null;
    }
    if (url === currentUrl) {
      if (mpvLoaded) notify({ type: 'loaded' });
      return Promise.resolve(true);
    }
    mpvLoaded = false;
    noVideo = false;
    // The picture on screen belongs to the channel being left: hide it now rather than at the next
    // animation frame, which a busy page may paint long after the new channel was asked for.
    if (/,true$/.test(lastRectKey)) {
      try {
        pushRect();
      } catch {
        /* the positioning loop hides it on its next frame */
      }
    }
    if (playTimer !== null) clearTimeout(playTimer);
    playTimer = setTimeout(() => {
      playTimer = null;
      currentUrl = pendingUrl;
      const recording = recordingId(pendingUrl ?? '');
      if (recording !== null) invokeQuiet('rec_play', { id: recording, from: 0 });
      else invokeQuiet('mpv_play', { url: pendingUrl ?? '', live: pendingLive });
    }, PLAY_DEBOUNCE_MS);
    return Promise.resolve(true);
  }

  function stop(): Promise<boolean> {
    if (playTimer !== null) {
      clearTimeout(playTimer);
      playTimer = null;
    }
    if (stopTimer !== null) clearTimeout(stopTimer);
    stopTimer = setTimeout(() => {
      stopTimer = null;
      mpvActive = false;
      mpvLoaded = false;
      currentUrl = null;
      invokeQuiet('mpv_stop', {});
    }, STOP_DELAY_MS);
    return Promise.resolve(true);
  }

  const w = window as unknown as Record<string, unknown>;
  w.mpvNative = {
    available: mpvAvailable,
    play,
    stop,
    stats: () => invoke('mpv_stats', {}),
    pause: () => invoke('mpv_pause', {}),
    setPaused: (paused: boolean) => invoke('mpv_set_pause', { paused: !!paused }),
    position: () => invoke('mpv_position', {}),
    seek: (secs: number, absolute: boolean) => invoke('mpv_seek', { secs, absolute: !!absolute }),
    osc: (mode: string) => invoke('mpv_osc', { mode }),
    volume: (value: number) => invoke('mpv_volume', { value }),
    onEvent(cb: Listener) {
      eventSubs.push(cb);
      return () => {
        const i = eventSubs.indexOf(cb);
        if (i >= 0) eventSubs.splice(i, 1);
      };
    },
  };

  w.appNative = {
    available: true,
    isControls: IS_CONTROLS,
    isOsd: IS_OSD,
    controlsShow: (on: boolean) => invoke('controls_show', { on: !!on }),
    osdShow: (on: boolean) => invoke('osd_show', { on: !!on }),
    osdShape: (boxes: [number, number, number, number][]) => invoke('osd_shape', { boxes }),
    send(name: keyof BusMessageTypes, payload?: unknown) {
      try {
        quiet(api.emit(name, payload));
      } catch {
        /* ignored */
      }
    },
    on(name: keyof BusMessageTypes | keyof HostEventTypes, cb: Listener) {
      let dead = false;
      let off: (() => void) | null = null;
      try {
        Promise.resolve(listen(name, cb)).then(
          (unlisten) => {
            if (!dead) off = unlisten;
            else {
              try {
                unlisten();
              } catch {
                /* ignored */
              }
            }
          },
          () => {},
        );
      } catch {
        /* ignored */
      }
      return () => {
        dead = true;
        try {
          off?.();
        } catch {
          /* ignored */
        }
      };
    },
    exit: () => invoke('app_exit', {}),
    record<K extends Extract<HostCommand, `rec_${string}`>>(name: K, args: CommandArgs<K>) {
      // Only the recorder's own commands pass here.
      if (typeof name !== 'string' || !name.startsWith('rec_')) return Promise.reject(new Error('not a recording command'));
      return invoke(name, args);
    },
    idleInhibit: (on: boolean) => invoke('idle_inhibit', { on: !!on }),
    notifyReminder: (args: CommandArgs<'notify_reminder'>) => invoke('notify_reminder', args),
    log(m: unknown) {
      try {
        invokeQuiet('jurnal_pagina', { mesaj: String(m) });
      } catch {
        /* a message that cannot become text is not logged */
      }
    },
    setFullscreen: (on: boolean) => invoke('set_fullscreen', { on: !!on }),
    toggleFullscreen: () => invoke('toggle_fullscreen', {}),
    isFullscreen: () => invoke('is_fullscreen', {}),
    focusMain: () => invoke('focus_main', {}),
    checkUpdate: () => invoke('update_check', {}),
    setAllowedHost: (h: string | null | undefined) => invoke('set_allowed_host', { host: h ? h : null }),
    dohInfo: () => invoke('doh_info', {}),
    dohSet: (id: number) => invoke('doh_set', { id }),
    installUpdate(onProgress?: (percent: unknown) => void) {
      if (typeof onProgress === 'function') {
        try {
          quiet(listen('update://progress', onProgress));
        } catch {
          /* ignored */
        }
      }
      return invoke('update_install', {});
    },
  };

  if (!IS_CONTROLS) invokeQuiet('jurnal_pagina', { mesaj: 'pornire: ' + navigator.userAgent });
}
