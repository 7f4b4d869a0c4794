// Extended M3U lists as IPTV providers write them, read in one pass over the text: no split into a
// line array, no regular expression per line, and only two attribute lookups per #EXTINF line.
// Provider lists run to hundreds of thousands of entries on television hardware.
import { readCatchup, type M3uCatchup } from './catchup';
import { isWhiteSpace } from './cleanTitle';

export interface M3uEntry {
  name: string;
  url: string;
  logo?: string;
  group?: string;
  /** `tvg-id`: the guide channel this entry is. */
  tvgId?: string;
  /** `tvg-name`: the name the guide knows it by. */
  tvgName?: string;
  /** `tvg-url`: a guide for this entry alone (sometimes several, comma-separated). */
  tvgUrl?: string;
  /** `tvg-shift`, in hours: how far the guide's times are off for this channel. */
  tvgShift?: number;
  /** `catchup` / `catchup-type`, `catchup-source` and `catchup-days`, when the player can use them. */
  catchup?: M3uCatchup;
}

/** What the `#EXTM3U` line says about the whole list. */
export interface M3uHeader {
  /** Guide addresses of `url-tvg` and `x-tvg-url`, in order, each once. */
  guideUrls: string[];
  /** `tvg-shift` / `x-tvg-shift`, in hours, for every channel without its own. */
  tvgShift?: number;
}

const HASH = 35; // #

function lower(c: number): number {
  return c >= 65 && c <= 90 ? c + 32 : c;
}

/** Case-insensitive test of an ASCII lower-case word at a position. */
function matchesAt(text: string, at: number, word: string): boolean {
  for (let k = 0; k < word.length; k++) {
    if (lower(text.charCodeAt(at + k)) !== word.charCodeAt(k)) return false;
  }
  return true;
}

/** An attribute name that ends right before `q` (the `="`), preceded by a blank or the line's start. */
function nameBefore(line: string, q: number, word: string): boolean {
  const at = q - word.length;
  return at >= 0 && matchesAt(line, at, word) && (at === 0 || isWhiteSpace(line.charCodeAt(at - 1)));
}

/** http, https, rtmp, rtmps and rtsp URLs; other schemes (udp, file, ...) do not play here. */
function isStreamUrl(text: string, s: number, e: number): boolean {
  const len = e - s;
  if (len < 7) return false;
  const c0 = lower(text.charCodeAt(s));
  let schemeLen: number;
  if (c0 === 104) {
    if (!matchesAt(text, s, 'http')) return false;
    schemeLen = lower(text.charCodeAt(s + 4)) === 115 ? 5 : 4;
  } else if (c0 === 114) {
    if (matchesAt(text, s, 'rtmp')) schemeLen = lower(text.charCodeAt(s + 4)) === 115 ? 5 : 4;
    else if (matchesAt(text, s, 'rtsp')) schemeLen = 4;
    else return false;
  } else {
    return false;
  }
  return (
    len >= schemeLen + 3 &&
    text.charCodeAt(s + schemeLen) === 58 &&
    text.charCodeAt(s + schemeLen + 1) === 47 &&
    text.charCodeAt(s + schemeLen + 2) === 47
  );
}

/**
 * Where the title of an #EXTINF line starts: after the first comma outside double quotes, so that
 * `group-title="Sport, Live"` stays an attribute. A quote that is never closed on the line is an
 * ordinary character. -1 when there is no such comma.
 */
export function titleComma(line: string): number {
  let comma = line.indexOf(',');
  let open = line.indexOf('"');
  while (comma >= 0 && open >= 0 && open < comma) {
    const close = line.indexOf('"', open + 1);
    if (close < 0) break;
    if (comma < close) comma = line.indexOf(',', close + 1);
    open = line.indexOf('"', close + 1);
  }
  return comma;
}

const TVG_LOGO = 'tvg-logo';
const GROUP_TITLE = 'group-title';

/** An hour count as lists write it (`2`, `-1`, `+1.5`, `-0,5`); undefined when it is none. */
export function shiftHours(value: string | undefined): number | undefined {
  if (value === undefined) return undefined;
  const text = value.trim().replace(',', '.');
  if (!/^[+-]?\d{1,2}(\.\d+)?$/.test(text)) return undefined;
  const hours = Number(text);
  return Math.abs(hours) <= 24 ? hours : undefined;
}

/** The name="value" attributes of a line, names in lower case; the first of each name counts. */
export function lineAttributes(line: string): Map<string, string> {
  const out = new Map<string, string>();
  let q = line.indexOf('="');
  while (q >= 0) {
    const close = line.indexOf('"', q + 2);
    if (close < 0) break;
    let s = q;
    while (s > 0 && !isWhiteSpace(line.charCodeAt(s - 1)) && line.charCodeAt(s - 1) !== 34 && line.charCodeAt(s - 1) !== 44) s--;
    const name = line.slice(s, q).toLowerCase();
    if (name !== '' && !out.has(name)) out.set(name, line.slice(q + 2, close));
    q = line.indexOf('="', close + 1);
  }
  return out;
}

/** Guide addresses of an attribute value: comma-separated, trimmed, http(s) only. */
export function guideUrlList(value: string | undefined): string[] {
  if (!value) return [];
  const out: string[] = [];
  for (const part of value.split(',')) {
    const url = part.trim();
    if (/^https?:\/\/[^\s]+$/i.test(url)) out.push(url);
  }
  return out;
}

/** The list's header: the first `#EXTM3U` line, when the list starts with one. */
export function parseM3uHeader(text: string): M3uHeader {
  const header: M3uHeader = { guideUrls: [] };
  if (typeof text !== 'string') return header;
  let s = 0;
  while (s < text.length && isWhiteSpace(text.charCodeAt(s))) s++;
  if (!text.startsWith('#EXTM3U', s)) return header;
  let e = text.indexOf('\n', s);
  if (e < 0) e = text.length;
  const attrs = lineAttributes(text.slice(s, e));
  const seen = new Set<string>();
  for (const url of [...guideUrlList(attrs.get('url-tvg')), ...guideUrlList(attrs.get('x-tvg-url'))]) {
    if (seen.has(url)) continue;
    seen.add(url);
    header.guideUrls.push(url);
  }
  const shift = shiftHours(attrs.get('x-tvg-shift') ?? attrs.get('tvg-shift'));
  if (shift !== undefined) header.tvgShift = shift;
  return header;
}

export function parseM3u(text: string): M3uEntry[] {
  const out: M3uEntry[] = [];
  if (typeof text !== 'string') return out;
  const len = text.length;
  let pos = 0;
  let pending = false;
  let name = '';
  let logo: string | undefined;
  let group: string | undefined;
  let guide: Pick<M3uEntry, 'tvgId' | 'tvgName' | 'tvgUrl' | 'tvgShift'> = {};
  let cu: { kind?: string; source?: string; days?: string } = {};

  while (pos < len) {
    let nl = text.indexOf('\n', pos);
    if (nl < 0) nl = len;
    let s = pos;
    let e = nl;
    pos = nl + 1;
    while (s < e && isWhiteSpace(text.charCodeAt(s))) s++;
    while (e > s && isWhiteSpace(text.charCodeAt(e - 1))) e--;
    if (s === e) continue;

    if (text.charCodeAt(s) === HASH) {
      if (!text.startsWith('#EXTINF', s)) continue;
      // A new #EXTINF replaces an entry that never received its URL.
      pending = true;
      // Work on the line alone, so that a search that finds nothing stops at its end.
      const line = text.slice(s, e);
      const comma = titleComma(line);
      name = comma >= 0 ? line.slice(comma + 1).trim() : 'Channel';
      logo = undefined;
      group = undefined;
      guide = {};
      cu = {};
      // Attributes are name="value" anywhere on the line; each =" is checked against the names read.
      let q = line.indexOf('="');
      while (q >= 0) {
        const valueStart = q + 2;
        const close = line.indexOf('"', valueStart);
        if (close < 0) break;
        if (logo === undefined && q >= 8 && matchesAt(line, q - 8, TVG_LOGO)) logo = line.slice(valueStart, close);
        else if (group === undefined && q >= 11 && matchesAt(line, q - 11, GROUP_TITLE)) group = line.slice(valueStart, close);
        else if (q >= 6 && matchesAt(line, q - 6, 'tvg-id')) guide.tvgId ??= line.slice(valueStart, close).trim() || undefined;
        else if (q >= 8 && matchesAt(line, q - 8, 'tvg-name')) guide.tvgName ??= line.slice(valueStart, close).trim() || undefined;
        else if (q >= 7 && matchesAt(line, q - 7, 'tvg-url')) guide.tvgUrl ??= line.slice(valueStart, close).trim() || undefined;
        else if (q >= 9 && matchesAt(line, q - 9, 'tvg-shift')) guide.tvgShift ??= shiftHours(line.slice(valueStart, close));
        else if (nameBefore(line, q, 'catchup') || nameBefore(line, q, 'catchup-type')) cu.kind ??= line.slice(valueStart, close);
        else if (nameBefore(line, q, 'catchup-source')) cu.source ??= line.slice(valueStart, close);
        else if (nameBefore(line, q, 'catchup-days')) cu.days ??= line.slice(valueStart, close);
        q = line.indexOf('="', valueStart);
      }
      continue;
    }

    if (!pending) continue;
    pending = false;
    if (isStreamUrl(text, s, e)) {
      const entry: M3uEntry = { name, url: text.slice(s, e), logo, group };
      if (guide.tvgId !== undefined) entry.tvgId = guide.tvgId;
      if (guide.tvgName !== undefined) entry.tvgName = guide.tvgName;
      if (guide.tvgUrl !== undefined) entry.tvgUrl = guide.tvgUrl;
      if (guide.tvgShift !== undefined) entry.tvgShift = guide.tvgShift;
      if (cu.kind !== undefined || cu.source !== undefined) {
        const catchup = readCatchup(cu.kind, cu.source, cu.days);
        if (catchup) entry.catchup = catchup;
      }
      out.push(entry);
    }
  }
  return out;
}

/**
 * Why a downloaded list counts as a failed download, or undefined when it is a list. An error
 * status still yields its body, since some providers serve their list that way; a body without a
 * single entry is the failure itself (inside the host, the status 599 carries the host's own
 * report of a transfer cut short or timed out). Shown as an empty list it would read as "no
 * channels" where the user needs to hear that the list could not be loaded.
 */
export function failedListDownload(status: number, ok: boolean, body: string, entries: number): string | undefined {
  if (ok || entries > 0) return undefined;
  const said = body.trim().slice(0, 200);
  return 'HTTP ' + status + (said ? ': ' + said : '');
}
