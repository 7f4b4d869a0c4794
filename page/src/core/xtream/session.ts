// A panel account read from a line URL, and every URL built from it. Token accounts are checked
// first everywhere: their URLs have a different shape and they have no catch-up.
import { userAgent } from '../../platform/detect';
import { getPrefs } from '../store';
import { resolveAssetPath } from './assetPath';

export interface XtreamSession {
  baseUrl: string;
  username: string;
  password: string;
  token?: string;
}

export function isTokenAccount(s: XtreamSession): boolean {
  return typeof s.token === 'string' && s.token !== '';
}

/**
 * The host that may be on the user's own network: the panel of an account with a secret. Reading
 * a URL has no side effect; the device state grants the exception for the chosen line only.
 */
export function panelHostName(s: XtreamSession): string {
  try {
    return new URL(s.baseUrl).hostname;
  } catch {
    return '';
  }
}

export function parseXtreamUrl(lineUrl: string): XtreamSession | undefined {
  const text = typeof lineUrl === 'string' ? lineUrl.trim() : '';
  if (text === '') return undefined;
  let u: URL;
  try {
    u = new URL(text);
  } catch {
    return undefined;
  }
  const scheme = u.protocol.replace(/:$/, '').toLowerCase();
  if (!scheme.startsWith('http')) return undefined;
  const baseUrl = scheme + '://' + u.hostname + (u.port ? ':' + u.port : '') + '/';
  const username = u.searchParams.get('username') ?? '';
  const password = u.searchParams.get('password') ?? '';
  const token = u.searchParams.get('token') ?? '';
  if (username === '') return undefined;
  if (password !== '') return { baseUrl, username, password };
  if (token !== '') return { baseUrl, username, password: '', token };
  return undefined;
}

const enc = encodeURIComponent;

function tizenOrWebos(): boolean {
  return /Tizen|Web0S|webOS/i.test(userAgent());
}

function streamFormat(): string {
  try {
    return getPrefs().streamFormat;
  } catch {
    return 'auto';
  }
}

/** Container of live URLs: the preference, else TS on the two TV platforms whose players want it. */
export function liveExtension(): string {
  const f = streamFormat();
  if (f === 'ts' || f === 'm3u8') return f;
  return tizenOrWebos() ? 'ts' : 'm3u8';
}

/** Container of catch-up URLs: webOS only plays timeshift as HLS. */
export function catchupExtension(): string {
  const ua = userAgent();
  if (/Web0S|webOS/i.test(ua)) return 'm3u8';
  const f = streamFormat();
  if (f === 'ts' || f === 'm3u8') return f;
  return /Tizen/i.test(ua) ? 'ts' : 'm3u8';
}

function vodExtension(ext: unknown): string {
  const e = typeof ext === 'string' ? ext.trim() : ext == null ? '' : String(ext).trim();
  return e !== '' ? e : 'mp4';
}

export function liveUrl(s: XtreamSession, streamId: string | number, ext?: string): string {
  return liveUrlBuilder(s, ext)(streamId);
}

/**
 * The live URL of any stream of one account, for building whole channel lists: the credentials
 * are encoded once instead of once per channel.
 */
export function liveUrlBuilder(s: XtreamSession, ext?: string): (streamId: string | number) => string {
  const { prefix, suffix } = liveUrlParts(s, ext);
  return (streamId) => prefix + streamId + suffix;
}

/** What a live URL of the account is made of: `prefix + streamId + suffix`. */
export function liveUrlParts(s: XtreamSession, ext?: string): { prefix: string; suffix: string } {
  const suffix = '.' + (ext ?? liveExtension());
  const prefix = isTokenAccount(s)
    ? s.baseUrl + 'tkn/' + s.token + '/'
    : s.baseUrl + 'live/' + enc(s.username) + '/' + enc(s.password) + '/';
  return { prefix, suffix };
}

export function movieUrl(s: XtreamSession, id: string | number, containerExt?: unknown): string {
  const e = vodExtension(containerExt);
  if (isTokenAccount(s)) return s.baseUrl + 'tkn/' + s.token + '/movie/' + id + '.' + e;
  return s.baseUrl + 'movie/' + enc(s.username) + '/' + enc(s.password) + '/' + id + '.' + e;
}

export function episodeUrl(s: XtreamSession, id: string | number, containerExt?: unknown): string {
  const e = vodExtension(containerExt);
  if (isTokenAccount(s)) return s.baseUrl + 'tkn/' + s.token + '/series/' + id + '.' + e;
  return s.baseUrl + 'series/' + enc(s.username) + '/' + enc(s.password) + '/' + id + '.' + e;
}

const START_RE = /(\d{4}-\d{2}-\d{2})\s+(\d{2}):(\d{2})/;

/** Catch-up URL of a past programme, or "" when the account or the start text rules it out. */
export function timeshiftUrl(s: XtreamSession, streamId: string | number, startTxt: string | undefined, durationMinutes: number): string {
  if (isTokenAccount(s)) return '';
  const m = typeof startTxt === 'string' ? START_RE.exec(startTxt) : null;
  if (!m) return '';
  const start = m[1] + ':' + m[2] + '-' + m[3];
  const rounded = Math.round(durationMinutes);
  const minutes = Number.isFinite(rounded) ? Math.max(1, rounded) : 1;
  return (
    s.baseUrl +
    'timeshift/' +
    enc(s.username) +
    '/' +
    enc(s.password) +
    '/' +
    minutes +
    '/' +
    start +
    '/' +
    streamId +
    '.' +
    catchupExtension()
  );
}

export function resolvePanelAsset(s: XtreamSession, path: unknown): string | undefined {
  return resolveAssetPath(s.baseUrl, path);
}

/** The panel's API address; `extra` carries the action's own parameters, already formed. */
export function playerApiUrl(s: XtreamSession, action?: string, extra = ''): string {
  let url = s.baseUrl + 'player_api.php?username=' + enc(s.username);
  url += isTokenAccount(s) ? '&token=' + enc(s.token as string) : '&password=' + enc(s.password);
  if (action) url += '&action=' + action + extra;
  return url;
}

/** The panel's whole guide as XMLTV (one download instead of a request per channel). */
export function xmltvUrl(s: XtreamSession): string {
  let url = s.baseUrl + 'xmltv.php?username=' + enc(s.username);
  url += isTokenAccount(s) ? '&token=' + enc(s.token as string) : '&password=' + enc(s.password);
  return url;
}
