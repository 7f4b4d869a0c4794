// The desktop host's interface to the page, declared once: the commands the page invokes (their
// arguments, results and failures), the events the host sends, and the messages the windows send
// each other over the host's bus. The bridge script is typed against these declarations, the host's
// command table is built from names generated from them (a command renamed here no longer compiles
// there), and docs/host-api.md is generated from them.
//
// Keep this file free of imports: the generator reads it on its own.

/** The host's web views: the main window, the controls bar and the OSD window over mpv. */
export type WindowLabel = 'main' | 'controls' | 'osd';

export interface RectArgs {
  /** Fractions of the page's size (0..1). */
  fx: number;
  fy: number;
  fw: number;
  fh: number;
  visible: boolean;
}

export interface FetchAnswer {
  status: number;
  /** The body as text (invalid UTF-8 replaced). */
  body: string;
  /** The address answered after redirects. */
  url: string;
}

export interface MpvEvent {
  type: 'loaded' | 'ended' | 'error' | 'retry' | 'novideo' | 'activity' | 'back' | 'dblclick';
  text?: string;
  /** Why mpv gave up (refused, not_found, server, http, timeout, format, no_video, unavailable). */
  kind?: string;
}

/** A recording the host keeps: made from the player, or scheduled from the guide. */
export interface Recording {
  id: string;
  channel: string;
  title: string;
  /** Epoch ms: when it starts (a scheduled one, margin included) or started. */
  start: number;
  /** Epoch ms when it stops by itself; null records until stopped. */
  end: number | null;
  state: 'scheduled' | 'recording' | 'done' | 'partial' | 'missed' | 'failed';
  /** The file's name in the recordings folder once there is one (`.part` while recording). */
  file: string | null;
  bytes: number;
  /** Seconds of stream written so far (0 when unknown). */
  seconds: number;
  /** Why it failed or stopped early, for the user: `no_space`, `disk_full`, `refused`, `stream`, `no_recorder`, `not_running`, `page`, or the recorder's own text. */
  reason: string | null;
  /** The page's own reference to the channel, opaque to the host, handed back in `rec-due`. */
  source: string;
  /** Set by the page for one programme or a series rule, so a guide refresh updates rather than duplicates. */
  key: string | null;
}

export interface RecordingsList {
  items: Recording[];
  /** The folder recordings are written to. */
  folder: string;
  /** Free bytes on the folder's disk, and the floor below which no recording starts. */
  freeBytes: number;
  floorBytes: number;
}

/** The commands' types: what each takes and answers. */
export interface HostCommandTypes {
  mpv_play: { args: { url: string; live: boolean }; result: boolean };
  mpv_stop: { args: Record<string, never>; result: boolean };
  mpv_pause: { args: Record<string, never>; result: boolean };
  mpv_set_pause: { args: { paused: boolean }; result: boolean };
  mpv_seek: { args: { secs: number; absolute: boolean }; result: boolean };
  mpv_osc: { args: { mode: 'auto' | 'never' | string }; result: boolean };
  mpv_volume: { args: { value: number }; result: boolean };
  mpv_stats: { args: Record<string, never>; result: { resolution: string; bitrate: string; net: string } };
  mpv_position: { args: Record<string, never>; result: { position: number; duration: number } };
  mpv_set_rect: { args: RectArgs; result: null };
  jurnal_pagina: { args: { mesaj: string }; result: null };
  net_fetch: { args: { url: string; options?: Record<string, unknown> }; result: FetchAnswer };
  set_allowed_host: { args: { host: string | null }; result: null };
  doh_info: { args: Record<string, never>; result: { provider: number; providers: { id: number; label: string }[] } };
  doh_set: { args: { id: number }; result: number };
  update_check: { args: Record<string, never>; result: { version: string; notes: string } | null };
  update_install: {
    args: Record<string, never>;
    /** Only a failed restart answers: the version is installed and the user restarts by hand. */
    result: { installed: string; restart: 'needed'; reason: string };
  };
  set_fullscreen: { args: { on: boolean }; result: null };
  is_fullscreen: { args: Record<string, never>; result: boolean };
  toggle_fullscreen: { args: Record<string, never>; result: boolean };
  focus_main: { args: Record<string, never>; result: null };
  controls_show: { args: { on: boolean }; result: null };
  osd_show: { args: { on: boolean }; result: null };
  osd_shape: { args: { boxes: [number, number, number, number][] }; result: null };
  app_exit: { args: Record<string, never>; result: null };
  idle_inhibit: { args: { on: boolean }; result: null };
  notify_reminder: { args: { title: string; body: string; action: string; token: string }; result: null };
  rec_start: {
    args: { url: string; channel: string; title: string; end: number | null; source: string };
    result: Recording;
  };
  rec_stop: { args: { id: string }; result: Recording };
  rec_schedule: {
    args: { channel: string; title: string; start: number; end: number; source: string; key: string | null };
    result: Recording;
  };
  rec_begin: { args: { id: string; url: string | null; reason?: string }; result: Recording };
  rec_cancel: { args: { id: string }; result: null };
  rec_delete: { args: { id: string }; result: null };
  rec_list: { args: Record<string, never>; result: RecordingsList };
  rec_set_folder: { args: { path: string }; result: RecordingsList };
  rec_play: { args: { id: string; from: number }; result: boolean };
}

export type HostCommand = keyof HostCommandTypes;
export type CommandArgs<K extends HostCommand> = HostCommandTypes[K]['args'];
export type CommandResult<K extends HostCommand> = HostCommandTypes[K]['result'];

export interface CommandDoc {
  /** The windows that may invoke it; the host refuses it from any other. */
  windows: readonly WindowLabel[];
  /** What the command does, for docs/host-api.md. */
  doc: string;
  /** How it fails, besides an argument of the wrong type. */
  errors?: string;
}

/** Every command, with who may call it and what it does. The keys must match `HostCommandTypes`. */
export const HOST_COMMANDS: { readonly [K in HostCommand]: CommandDoc } = {
  mpv_play: {
    windows: ['main'],
    doc: 'Plays `url` in mpv (after the address guard); `live` selects the live timeouts. Answers false when mpv is missing or the URL is refused.',
    errors: 'false for a refused address or no mpv',
  },
  mpv_stop: { windows: ['main'], doc: 'Stops playback; the video window hides.' },
  mpv_pause: { windows: ['main', 'controls'], doc: 'Toggles pause.' },
  mpv_set_pause: { windows: ['main', 'controls'], doc: 'Pauses or resumes.' },
  mpv_seek: { windows: ['main', 'controls'], doc: 'Seeks by `secs`, or to `secs` when `absolute`.' },
  mpv_osc: { windows: ['main'], doc: "mpv's own on-screen controller: `auto` for films without the OSD window, else `never`." },
  mpv_volume: { windows: ['main', 'controls'], doc: 'Sets the volume (0–100).' },
  mpv_stats: { windows: ['main'], doc: 'Resolution, bitrate and network speed as display texts.' },
  mpv_position: { windows: ['main'], doc: 'Position and duration in seconds (0 when unknown).' },
  mpv_set_rect: { windows: ['main'], doc: "Places the video window over the page's video element (fractions of the page)." },
  jurnal_pagina: { windows: ['main', 'controls', 'osd'], doc: "Writes a line of the page into the host's log (one line, masked)." },
  net_fetch: {
    windows: ['main'],
    doc: 'Fetches a URL through the guarded client (address guard on every hop, DNS over HTTPS, pinning).',
    errors: 'the guard or network failure as text; refused for other windows',
  },
  set_allowed_host: { windows: ['main'], doc: "Allows the line's own panel host past the guard (null clears it)." },
  doh_info: { windows: ['main'], doc: 'The DNS-over-HTTPS provider in force and the list of providers.' },
  doh_set: { windows: ['main'], doc: 'Chooses the provider by index; answers the one in force.', errors: 'an index out of range' },
  update_check: {
    windows: ['main'],
    doc: 'Asks the update manifest; answers the newer version offered, or null.',
    errors: 'the check failure as text',
  },
  update_install: {
    windows: ['main'],
    doc: 'Downloads, verifies and installs the version last offered, then restarts; progress arrives as `update://progress` events.',
    errors: 'the install failure as text',
  },
  set_fullscreen: { windows: ['main'], doc: "Sets the calling window's full-screen state." },
  is_fullscreen: { windows: ['main'], doc: "The calling window's full-screen state." },
  toggle_fullscreen: { windows: ['main'], doc: 'Toggles full screen; answers the new state.' },
  focus_main: { windows: ['main', 'controls'], doc: 'Gives the keyboard focus back to the main window.' },
  controls_show: { windows: ['main', 'controls'], doc: 'Shows or hides the controls-bar window over the picture.' },
  osd_show: { windows: ['main'], doc: 'Shows or hides the OSD window that mirrors the player layer over mpv.' },
  osd_shape: { windows: ['main', 'osd'], doc: 'The painted boxes of the OSD page, so the OSD window covers only them.' },
  app_exit: { windows: ['main'], doc: 'Saves the window state and quits.' },
  idle_inhibit: {
    windows: ['main'],
    doc: "Holds off the desktop's screensaver and screen blanking (`on`) while a picture plays, or lets them run again; the host holds them only while the main window is shown.",
  },
  notify_reminder: {
    windows: ['main'],
    doc: 'A desktop notification for a programme reminder, with one action labelled `action`; when the user picks it the host raises the main window and sends `notify-action` with `token`. Without a notification service nothing shows.',
  },
  rec_start: {
    windows: ['main'],
    doc: 'Starts recording `url` now (through the playback proxy, stream copied as received) until `end` (epoch ms) or until stopped; answers the new recording.',
    errors: '`no_space` below the free-space floor, `no_recorder` without ffmpeg, `refused` for an address the guard refuses',
  },
  rec_stop: { windows: ['main'], doc: 'Stops a recording; its file is finished (renamed from `.part`).', errors: 'an unknown id' },
  rec_schedule: {
    windows: ['main'],
    doc: 'Schedules a recording from `start` to `end` (epoch ms, margins included). A scheduled item with the same `key` is moved instead of a new one added. When it is due the host sends `rec-due` and the page answers with `rec_begin`.',
    errors: '`end` not after `start`, or `end` already past',
  },
  rec_begin: {
    windows: ['main'],
    doc: "The page's answer to `rec-due`: the stream's URL (never stored), or null with the reason the recording cannot run.",
    errors: 'an unknown id, or one not due',
  },
  rec_cancel: {
    windows: ['main'],
    doc: 'Removes a scheduled recording that has not started.',
    errors: 'an unknown id, or one already recording',
  },
  rec_delete: {
    windows: ['main'],
    doc: 'Deletes a finished, partial, missed or failed recording and its file.',
    errors: 'an unknown id, or one still recording',
  },
  rec_list: { windows: ['main'], doc: 'Every recording and scheduled item, the folder and its free space.' },
  rec_set_folder: {
    windows: ['main'],
    doc: 'Changes the recordings folder (created when missing); an empty path restores the default (`XDG_VIDEOS_DIR`/Orvenza).',
    errors: 'a folder that cannot be created or written',
  },
  rec_play: {
    windows: ['main'],
    doc: 'Plays a recording in mpv from `from` seconds, like a film; one still recording is followed as it grows.',
    errors: 'false for an unknown id or a missing file',
  },
};

/** A control of the desktop's media player interface (MPRIS), passed to the player as its keys are. */
export interface MediaControl {
  action: 'play' | 'pause' | 'playpause' | 'stop' | 'next' | 'previous' | 'seek' | 'position';
  /** Seconds: by how much (`seek`) or where to (`position`). */
  seconds?: number;
}

/** Events the host sends to the page (`listen`). */
export interface HostEventTypes {
  'mpv-event': MpvEvent;
  'media-control': MediaControl;
  /** Percent of the package received. */
  'update://progress': number;
  /** A recording changed state (started, stopped, finished, failed, missed). */
  'rec-changed': Recording;
  /** A scheduled recording is due: the page answers with `rec_begin`. */
  'rec-due': { id: string; source: string };
  /** The action of a reminder's desktop notification was picked. */
  'notify-action': { token: string };
}

export const HOST_EVENTS: { readonly [K in keyof HostEventTypes]: string } = {
  'mpv-event': 'What mpv did: loaded, ended, error (with `kind`), retry, novideo, pointer activity, right click (back), double click.',
  'update://progress': 'Percent of the update package received so far.',
  'rec-changed': 'A recording changed state: started, stopped, finished, partial (disk full, stream lost), failed or missed.',
  'rec-due': 'A scheduled recording is due; the page answers `rec_begin` with the URL for its `source`.',
  'notify-action':
    "The action of a reminder's desktop notification was picked (the main window is raised); `token` is the page's, from `notify_reminder`.",
  'media-control':
    "A media key or the desktop's media controls (MPRIS): play, pause, playpause, stop, next, previous, seek by `seconds`, position at `seconds`.",
};

/** Messages the windows send each other over the host's bus (`emit` / `listen`). */
export interface BusMessageTypes {
  'player-state': object;
  'player-cmd': { action: 'back' | 'prev' | 'next' | 'fav' | 'fullscreen' };
  'osd-oglinda': object;
  'osd-intrare': object;
}

export interface BusDoc {
  /** The windows that may send it (the main window sends any). */
  from: readonly WindowLabel[];
  doc: string;
}

export const BUS_MESSAGES: { readonly [K in keyof BusMessageTypes]: BusDoc } = {
  'player-state': {
    from: ['main'],
    doc: 'Main window → controls bar and the host (its MPRIS player): what plays (title, live, paused, position, duration, the logo or poster, the live context).',
  },
  'player-cmd': { from: ['main', 'controls'], doc: 'Controls bar → main window: a button pressed (back, prev, next, fav, fullscreen).' },
  'osd-oglinda': { from: ['main'], doc: "Main window → OSD window: a snapshot of the player's layer to mirror over mpv." },
  'osd-intrare': { from: ['main', 'osd'], doc: 'OSD window → main window: a click or key on the mirrored layer.' },
};
