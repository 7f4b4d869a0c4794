// Programme data of Xtream channels: decoding the panel's listings, now and next, and the
// per-channel programme cache of the live browser and the player's information band.
import { cachedCatalogue, isEpgCancelled, panelApi, type XtreamSession } from '../xtream';

export interface EpgEntry {
  start: number;
  stop: number;
  title: string;
  startTxt?: string;
}

export interface NowAndNext {
  acum?: EpgEntry;
  progres: number;
  urmeaza: EpgEntry[];
}

/** One raw element of the panel's `epg_listings`, with the fields this module reads. */
export interface PanelListing {
  title?: unknown;
  start?: unknown;
  start_timestamp?: unknown;
  stop_timestamp?: unknown;
  has_archive?: unknown;
  [field: string]: unknown;
}

const B64 = new Int16Array(128).fill(-1);
for (let i = 0; i < 64; i++) {
  B64['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.charCodeAt(i)] = i;
}

/** Strict Base64 (no white space): returns the bytes, or null when the text is not Base64. */
function base64Bytes(text: string): Uint8Array | null {
  let n = text.length;
  if (n % 4 === 0 && n > 0 && text.charCodeAt(n - 1) === 61) {
    n--;
    if (text.charCodeAt(n - 1) === 61) n--;
  }
  if (n % 4 === 1) return null;
  const out = new Uint8Array(Math.floor((n * 3) / 4));
  let acc = 0;
  let bits = 0;
  let o = 0;
  for (let i = 0; i < n; i++) {
    const c = text.charCodeAt(i);
    const v = c < 128 ? B64[c] : -1;
    if (v < 0) return null;
    acc = ((acc << 6) | v) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = (acc >> bits) & 0xff;
    }
  }
  return out.subarray(0, o);
}

let utf8: TextDecoder | undefined;

/** Panel titles are Base64 of UTF-8; a title that is not Base64 is shown as the panel sent it. */
export function decodeEpgText(text: unknown): string {
  if (typeof text !== 'string' || text === '') return '';
  const bytes = base64Bytes(text);
  if (!bytes) return text;
  utf8 ??= new TextDecoder('utf-8');
  return utf8.decode(bytes);
}

function seconds(v: unknown): number {
  if (v === undefined || v === null) return 0;
  return Number(v);
}

function listingsOf(answer: unknown): PanelListing[] {
  if (answer === null || typeof answer !== 'object') return [];
  const list = (answer as { epg_listings?: unknown }).epg_listings;
  return Array.isArray(list) ? (list as PanelListing[]) : [];
}

export function parseEpgListings(answer: unknown): EpgEntry[] {
  const out: EpgEntry[] = [];
  for (const l of listingsOf(answer)) {
    if (l === null || typeof l !== 'object') continue;
    const start = seconds(l.start_timestamp);
    const stop = seconds(l.stop_timestamp);
    if (!start || !stop || !Number.isFinite(start) || !Number.isFinite(stop) || stop <= start) continue;
    const entry: EpgEntry = { start, stop, title: decodeEpgText(typeof l.title === 'string' ? l.title : '') };
    if (typeof l.start === 'string' && l.start !== '') entry.startTxt = l.start;
    out.push(entry);
  }
  return out.sort((a, b) => a.start - b.start);
}

export function nowAndNext(entries: readonly EpgEntry[], now: number, count = 4): NowAndNext {
  let acum: EpgEntry | undefined;
  const urmeaza: EpgEntry[] = [];
  for (const e of entries) {
    if (acum && urmeaza.length >= count) break;
    if (e.stop <= now) continue;
    if (!acum && e.start <= now) {
      acum = e;
      continue;
    }
    if (urmeaza.length < count) urmeaza.push(e);
  }
  let progres = 0;
  if (acum) progres = Math.min(1, Math.max(0, (now - acum.start) / (acum.stop - acum.start)));
  return { acum, progres, urmeaza };
}

const pad2 = (n: number) => (n < 10 ? '0' : '') + n;

export function formatClock(epochSeconds: number): string {
  const d = new Date(epochSeconds * 1000);
  return pad2(d.getHours()) + ':' + pad2(d.getMinutes());
}

const programmes = new Map<string, EpgEntry[]>();
const requests = new Map<string, Promise<EpgEntry[]>>();

export function cachedShortEpg(lineKey: string, streamId: string | number): EpgEntry[] | undefined {
  return programmes.get(lineKey + '|' + streamId);
}

/** The channel's programmes: the short EPG, else the full table. Never rejects. */
export function shortEpgFor(session: XtreamSession, lineKey: string, streamId: string | number): Promise<EpgEntry[]> {
  const key = lineKey + '|' + streamId;
  const cached = programmes.get(key);
  if (cached) return Promise.resolve(cached);
  const running = requests.get(key);
  if (running) return running;
  const request = (async () => {
    let list: EpgEntry[] = [];
    let keep = true;
    try {
      list = parseEpgListings(await panelApi.shortEpg(session, streamId, 10));
      if (list.length === 0) list = parseEpgListings(await cachedCatalogue.epg(session, streamId));
    } catch (err) {
      list = [];
      // A request dropped from the queue (the guide closed) never reached the panel: it says
      // nothing about the channel, so the channel may be asked again.
      keep = !isEpgCancelled(err);
    }
    if (keep) programmes.set(key, list);
    requests.delete(key);
    return list;
  })();
  requests.set(key, request);
  return request;
}

/**
 * The recorded programmes of a simple data table for the catch-up browser: those the panel keeps
 * (`has_archive` 1) that started before now, newest first, as the panel sent them.
 */
export function catchupListings(answer: unknown, now: number): PanelListing[] {
  const out: PanelListing[] = [];
  for (const l of listingsOf(answer)) {
    if (l === null || typeof l !== 'object') continue;
    if (Number(l.has_archive) !== 1) continue;
    const start = Number(l.start_timestamp);
    if (!Number.isFinite(start) || start >= now) continue;
    out.push(l);
  }
  return out.sort((a, b) => Number(b.start_timestamp) - Number(a.start_timestamp));
}
