// Catch-up of plain-list channels, as lists describe it on their #EXTINF lines: `catchup` (or
// `catchup-type`) names how the recorded programme's address is made, `catchup-source` is its
// template and `catchup-days` how far back the provider keeps it. Pure: no fetch, no settings.

/** What an entry says about its catch-up, as written. */
export interface M3uCatchup {
  /** `catchup` / `catchup-type`, lower case: default, append, shift, flussonic (fs), xc. */
  kind: string;
  /** `catchup-source`: the address template (default) or what is appended (append). */
  source?: string;
  /** `catchup-days`. */
  days?: number;
}

const KINDS = new Set(['default', 'append', 'shift', 'timeshift', 'flussonic', 'flussonic-hls', 'flussonic-ts', 'fs', 'xc']);

/** The catch-up of an entry from its attributes, or undefined when it has none the player can use. */
export function readCatchup(kind: string | undefined, source: string | undefined, days: string | undefined): M3uCatchup | undefined {
  const k = (kind ?? '').trim().toLowerCase();
  const src = source?.trim() || undefined;
  // A template alone means the default kind.
  const effective = k === '' && src ? 'default' : k;
  if (!KINDS.has(effective)) return undefined;
  if ((effective === 'default' || effective === 'append') && !src) return undefined;
  const out: M3uCatchup = { kind: effective };
  if (src) out.source = src;
  const d = Number.parseInt(days ?? '', 10);
  if (Number.isFinite(d) && d > 0) out.days = d;
  return out;
}

const pad = (n: number, w = 2) => String(n).padStart(w, '0');

/** A time written in a format of letters Y m d H M S (UTC), other characters kept. */
function formatTime(seconds: number, format: string): string {
  const d = new Date(seconds * 1000);
  const parts: Record<string, string> = {
    Y: String(d.getUTCFullYear()),
    m: pad(d.getUTCMonth() + 1),
    d: pad(d.getUTCDate()),
    H: pad(d.getUTCHours()),
    M: pad(d.getUTCMinutes()),
    S: pad(d.getUTCSeconds()),
  };
  return format.replace(/[YmdHMS]/g, (c) => parts[c]);
}

/**
 * The template with its placeholders filled: `{utc}` / `{start}` / `${start}` (start, epoch
 * seconds), `{utcend}` / `{end}` / `${end}`, `{lutc}` / `{now}` / `${now}`, `{duration}` /
 * `${duration}` (seconds; `{duration:60}` divides, here into minutes), `{offset}` / `${offset}`
 * (seconds from start to now; `{offset:N}` divides), `{Y}` `{m}` `{d}` `{H}` `{M}` `{S}` (the
 * start, UTC), and `{utc:YmdHMS}` / `${start:Y-m-d}` / `{utcend:…}` formats.
 */
export function fillCatchupTemplate(template: string, start: number, stop: number, now: number): string {
  const duration = Math.max(0, stop - start);
  const offset = Math.max(0, now - start);
  return template.replace(/\$?\{([A-Za-z]+)(?::([^}]*))?\}/g, (whole, name: string, arg: string | undefined) => {
    const divide = (v: number) => {
      const by = Number(arg);
      return String(arg !== undefined && Number.isFinite(by) && by > 0 ? Math.floor(v / by) : v);
    };
    const time = (v: number) => (arg !== undefined && arg !== '' ? formatTime(v, arg) : String(v));
    switch (name) {
      case 'utc':
      case 'start':
      case 'timestamp':
        return time(start);
      case 'utcend':
      case 'end':
        return time(stop);
      case 'lutc':
      case 'now':
        return time(now);
      case 'duration':
        return divide(duration);
      case 'offset':
        return divide(offset);
      case 'Y':
      case 'm':
      case 'd':
      case 'H':
      case 'M':
      case 'S':
        return formatTime(start, name);
      default:
        return whole;
    }
  });
}

/** `http://host/path/live/user/pass/123.ts` → the panel's timeshift path for the programme. */
function xcUrl(url: string, start: number, stop: number): string | null {
  const m = /^(https?:\/\/[^/]+(?:\/[^?#]*?)?)\/(?:live\/)?([^/?#]+)\/([^/?#]+)\/(\d+)(\.[A-Za-z0-9]+)?([?#].*)?$/.exec(url);
  if (!m) return null;
  const [, base, user, pass, id, ext = '.ts', tail = ''] = m;
  const minutes = Math.max(1, Math.round((stop - start) / 60));
  const root = base.replace(/\/live$/, '');
  return `${root}/timeshift/${user}/${pass}/${minutes}/${formatTime(start, 'Y-m-d:H-M')}/${id}${ext}${tail}`;
}

/** Flussonic's archive addresses: `…/index.m3u8` → `…/index-START-DURATION.m3u8`, `…/mpegts` → `…/timeshift_abs-START.ts`. */
function flussonicUrl(url: string, start: number, stop: number): string | null {
  const duration = Math.max(0, stop - start);
  const q = url.search(/[?#]/);
  const path = q < 0 ? url : url.slice(0, q);
  const tail = q < 0 ? '' : url.slice(q);
  const hls = /^(.*\/)([^/]+)\.m3u8$/.exec(path);
  if (hls) return `${hls[1]}${hls[2]}-${start}-${duration}.m3u8${tail}`;
  const ts = /^(.*\/)(mpegts|[^/]+\.ts)$/.exec(path);
  if (ts) return `${ts[1]}timeshift_abs-${start}.ts${tail}`;
  return null;
}

/**
 * The address of a recorded programme [start, stop) (epoch seconds) of a channel with catch-up,
 * `now` the present; null when the channel's catch-up does not make one, the programme is older
 * than the provider keeps or has not started yet.
 */
export function m3uCatchupUrl(channelUrl: string, catchup: M3uCatchup, startAt: number, stopAt: number, nowAt: number): string | null {
  // Whole seconds: guides and clocks may carry fractions, addresses never do.
  const start = Math.floor(startAt);
  const stop = Math.floor(stopAt);
  const now = Math.floor(nowAt);
  if (!(start < now) || !(stop > start)) return null;
  if (catchup.days !== undefined && start < now - catchup.days * 86400) return null;
  switch (catchup.kind) {
    case 'default':
      return catchup.source ? fillCatchupTemplate(catchup.source, start, stop, now) : null;
    case 'append':
      return catchup.source ? channelUrl + fillCatchupTemplate(catchup.source, start, stop, now) : null;
    case 'shift':
    case 'timeshift':
      return channelUrl + (channelUrl.includes('?') ? '&' : '?') + `utc=${start}&lutc=${now}`;
    case 'flussonic':
    case 'flussonic-hls':
    case 'flussonic-ts':
    case 'fs':
      return flussonicUrl(channelUrl, start, stop);
    case 'xc':
      return xcUrl(channelUrl, start, stop);
    default:
      return null;
  }
}
