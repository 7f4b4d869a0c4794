// Extended M3U lists as IPTV providers write them, read in one pass over the text: no split into a
// line array, no regular expression per line, and only two attribute lookups per #EXTINF line.
// Provider lists run to hundreds of thousands of entries on television hardware.
import { isWhiteSpace } from './cleanTitle';

export interface M3uEntry {
  name: string;
  url: string;
  logo?: string;
  group?: string;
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

export function parseM3u(text: string): M3uEntry[] {
  const out: M3uEntry[] = [];
  if (typeof text !== 'string') return out;
  const len = text.length;
  let pos = 0;
  let pending = false;
  let name = '';
  let logo: string | undefined;
  let group: string | undefined;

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
      // Attributes are name="value" anywhere on the line; each =" is checked against the two names.
      let q = line.indexOf('="');
      while (q >= 0 && (logo === undefined || group === undefined)) {
        const valueStart = q + 2;
        const close = line.indexOf('"', valueStart);
        if (close < 0) break;
        if (logo === undefined && q >= 8 && matchesAt(line, q - 8, TVG_LOGO)) logo = line.slice(valueStart, close);
        else if (group === undefined && q >= 11 && matchesAt(line, q - 11, GROUP_TITLE)) group = line.slice(valueStart, close);
        q = line.indexOf('="', valueStart);
      }
      continue;
    }

    if (!pending) continue;
    pending = false;
    if (isStreamUrl(text, s, e)) out.push({ name, url: text.slice(s, e), logo, group });
  }
  return out;
}
