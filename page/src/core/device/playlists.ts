import { panelHostName, parseXtreamUrl, type XtreamSession } from '../xtream';
import { isPlainObject } from '../store';
import { settings } from '../../platform/settings';

// What the service says about the device, cleaned in one place, and the lines made from it.

/** One playlist the user added on the vendor's website. */
export interface PlaylistRecord {
  id: number;
  name: string;
  url: string;
  type: 'm3u' | 'xc';
  /** carried along; no screen acts on it */
  protected: boolean;
}

/** The normalised answer of register and status. */
export interface DeviceStatus {
  mac: string;
  device_key: string;
  name: string;
  playlists: PlaylistRecord[];
}

/** A playlist made usable: an Xtream account or an M3U list. */
export type Line =
  | { kind: 'xc'; session: XtreamSession; playlist: PlaylistRecord; url?: undefined }
  | { kind: 'm3u'; url: string; playlist: PlaylistRecord; session?: undefined };

const text = (v: unknown): string => (typeof v === 'string' ? v : '');

function playlistId(v: unknown): number {
  if (typeof v !== 'number' && typeof v !== 'string') return 0;
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

/** Keeps the entries that carry a URL, in the service's order, each converted to a record. */
export function normalisePlaylists(raw: unknown): PlaylistRecord[] {
  if (!Array.isArray(raw)) return [];
  const out: PlaylistRecord[] = [];
  for (const p of raw) {
    if (!isPlainObject(p) || typeof p.url !== 'string' || p.url.trim() === '') continue;
    out.push({
      id: playlistId(p.id),
      name: text(p.name),
      url: p.url,
      type: p.type === 'm3u' ? 'm3u' : 'xc',
      protected: Boolean(p.protected),
    });
  }
  return out;
}

export function normaliseDeviceStatus(raw: unknown): DeviceStatus {
  const o = isPlainObject(raw) ? raw : {};
  return {
    mac: text(o.mac),
    device_key: text(o.device_key),
    name: text(o.name),
    playlists: normalisePlaylists(o.playlists),
  };
}

/**
 * An "xc" playlist whose URL names a panel account becomes an Xtream line; everything else is
 * read as an M3U list.
 */
export function lineFromPlaylist(playlist: PlaylistRecord): Line {
  if (playlist.type === 'xc') {
    const session = parseXtreamUrl(playlist.url);
    if (session) return { kind: 'xc', session, playlist };
  }
  return { kind: 'm3u', url: playlist.url, playlist };
}

export function linesFromStatus(status: DeviceStatus): Line[] {
  return status.playlists.map(lineFromPlaylist);
}

/**
 * The guard's one exception for a private address follows the chosen line: its panel when it is
 * an Xtream account (every session carries a password or a token), nothing for an M3U list.
 */
export function allowedHostFor(line: Line | null): string {
  return line && line.kind === 'xc' ? panelHostName(line.session) : '';
}

/** Names a line in every per-line store and cache. */
export function lineKey(line: Line): string {
  return line.kind === 'xc' ? line.session.baseUrl + '|' + line.session.username : line.url;
}

/** The host of a URL as the demo test reads it: between "://" and the first "/", ":", "?" or "#". */
function hostOf(url: string): string {
  const start = url.indexOf('://');
  if (start < 0) return '';
  const rest = url.slice(start + 3);
  const end = rest.search(/[/:?#]/);
  return (end < 0 ? rest : rest.slice(0, end)).toLowerCase();
}

/** True for the vendor's own sample list (its web host, with or without "www."). */
export function isDemoUrl(url: string): boolean {
  const vendor = settings().VENDOR_WEB_HOST.trim().toLowerCase();
  if (!vendor) return false;
  const host = hostOf(url);
  return host === vendor || host === 'www.' + vendor;
}

export function isDemoLine(line: Line): boolean {
  return isDemoUrl(line.playlist.url);
}

/** At least one line, and every line the vendor's demo list. */
export function onlyDemoLines(lines: readonly Line[]): boolean {
  return lines.length > 0 && lines.every(isDemoLine);
}

/**
 * The current line after a status: the saved choice, else the user's first own list, else the
 * first line. A current line that still exists unchanged is kept as the same object so that
 * screens do not reload; the demo list gives way to the user's first own list until the user has
 * chosen a line.
 */
export function chooseLine(lines: readonly Line[], current: Line | null, savedId: string | null): Line | null {
  const saved = savedId === null ? undefined : lines.find((l) => String(l.playlist.id) === savedId);
  const firstOwn = lines.find((l) => !isDemoLine(l));
  const fallback = saved ?? firstOwn ?? lines[0] ?? null;
  if (!current) return fallback;
  const found = lines.find((l) => l.playlist.id === current.playlist.id);
  if (!found) return fallback;
  if (isDemoLine(current) && firstOwn && !saved) return firstOwn;
  if (found.playlist.url === current.playlist.url && found.playlist.name === current.playlist.name) return current;
  return found;
}
