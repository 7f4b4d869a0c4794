// A scanner for XMLTV documents: text in, in pieces of any size, channels and programmes out. It
// reads only what a guide holds (elements, attributes, text, CDATA, comments, processing
// instructions, a document type it skips unread, so that entity definitions are never expanded)
// and keeps no more of the text than the markup or text node it is in the middle of. A broken
// element is skipped and counted; reading goes on after it.
import { XmltvError } from './bytes';
import { parseXmltvTime } from './time';

export type XmltvItem =
  | { kind: 'channel'; id: string; names: string[]; icon?: string }
  | {
      kind: 'programme';
      channel: string;
      start: number;
      stop: number | null;
      title: string;
      subTitle?: string;
      desc?: string;
      categories: string[];
      episode?: string;
      icon?: string;
    };

export interface ScanCounts {
  channels: number;
  programmes: number;
  /** Elements skipped or values left out because they were malformed. */
  problems: number;
  /** The first few problems, in words, with the character offset where they were seen. */
  problemSamples: string[];
  /** The document ended in the middle of markup or of an element. */
  truncated: boolean;
}

const SAMPLES = 5;
/** A text node or a piece of markup longer than this is not part of any real guide. */
const MAX_PENDING = 4 * 1024 * 1024;

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

/** Text with its character and entity references replaced; unknown references are kept as written. */
export function decodeEntities(text: string): string {
  let amp = text.indexOf('&');
  if (amp < 0) return text;
  let out = '';
  let from = 0;
  while (amp >= 0) {
    const semi = text.indexOf(';', amp + 1);
    if (semi < 0 || semi - amp > 12) {
      amp = text.indexOf('&', amp + 1);
      continue;
    }
    const name = text.slice(amp + 1, semi);
    let value: string | undefined;
    if (name.charCodeAt(0) === 35) {
      const hex = name.charCodeAt(1) === 120 || name.charCodeAt(1) === 88;
      const digits = name.slice(hex ? 2 : 1);
      const code = digits !== '' && (hex ? /^[0-9a-fA-F]+$/ : /^[0-9]+$/).test(digits) ? parseInt(digits, hex ? 16 : 10) : NaN;
      if (code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff)) value = String.fromCodePoint(code);
    } else {
      value = ENTITIES[name];
    }
    if (value !== undefined) {
      out += text.slice(from, amp) + value;
      from = semi + 1;
    }
    amp = text.indexOf('&', semi + 1);
  }
  return from === 0 ? text : out + text.slice(from);
}

function isSpace(c: number): boolean {
  return c === 32 || c === 10 || c === 9 || c === 13;
}

/** Where a start tag opened at `lt` ends (its `>`), quotes respected; -1 when not in `buf` yet. */
function tagEnd(buf: string, lt: number): number {
  const n = buf.length;
  let i = lt + 1;
  while (i < n) {
    const c = buf.charCodeAt(i);
    if (c === 62) return i;
    if (c === 34 || c === 39) {
      // A quoted value may hold a `>`: jump past it.
      const close = buf.indexOf(c === 34 ? '"' : "'", i + 1);
      if (close < 0) return -1;
      i = close + 1;
    } else {
      i++;
    }
  }
  return -1;
}

/** The attributes of a start tag between its name and its end. */
function attributes(tag: string): Map<string, string> {
  const out = new Map<string, string>();
  const n = tag.length;
  let i = 0;
  while (i < n) {
    while (i < n && (isSpace(tag.charCodeAt(i)) || tag.charCodeAt(i) === 47)) i++;
    const nameStart = i;
    while (i < n && !isSpace(tag.charCodeAt(i)) && tag.charCodeAt(i) !== 61) i++;
    const name = tag.slice(nameStart, i);
    while (i < n && isSpace(tag.charCodeAt(i))) i++;
    if (tag.charCodeAt(i) !== 61) {
      if (i === nameStart) i++;
      continue;
    }
    i++;
    while (i < n && isSpace(tag.charCodeAt(i))) i++;
    const quote = tag.charCodeAt(i);
    let value: string;
    if (quote === 34 || quote === 39) {
      const close = tag.indexOf(String.fromCharCode(quote), i + 1);
      const end = close < 0 ? n : close;
      value = tag.slice(i + 1, end);
      i = end + 1;
    } else {
      const s = i;
      while (i < n && !isSpace(tag.charCodeAt(i))) i++;
      value = tag.slice(s, i);
    }
    if (name !== '' && !out.has(name)) out.set(name, decodeEntities(value));
  }
  return out;
}

type Field = 'display-name' | 'title' | 'sub-title' | 'desc' | 'category' | 'episode-num';
const CHANNEL_FIELDS = new Set<string>(['display-name']);
const PROGRAMME_FIELDS = new Set<string>(['title', 'sub-title', 'desc', 'category', 'episode-num']);

interface Pending {
  kind: 'channel' | 'programme';
  /** Set when the element is broken: it is read to its end and dropped. */
  broken?: string;
  id: string;
  names: string[];
  icon?: string;
  start: number;
  stop: number | null;
  titles: string[];
  subTitle?: string;
  desc?: string;
  categories: string[];
  episodes: { system: string; text: string }[];
}

/** `S1 E5` style from the zero-based `season.episode.part` of the xmltv_ns system. */
function xmltvNs(text: string): string | undefined {
  const parts = text.split('.');
  if (parts.length < 2) return undefined;
  const num = (s: string) => {
    const first = s.split('/')[0].trim();
    return /^\d+$/.test(first) ? Number(first) + 1 : undefined;
  };
  const season = num(parts[0]);
  const episode = num(parts[1]);
  if (season === undefined && episode === undefined) return undefined;
  return [season !== undefined ? 'S' + season : '', episode !== undefined ? 'E' + episode : ''].filter(Boolean).join(' ');
}

function chooseEpisode(list: Pending['episodes']): string | undefined {
  const onscreen = list.find((e) => e.system === 'onscreen' && e.text !== '');
  if (onscreen) return onscreen.text;
  for (const e of list) {
    if (e.system === 'xmltv_ns') {
      const v = xmltvNs(e.text);
      if (v) return v;
    }
  }
  return list.find((e) => e.text !== '' && e.system !== 'xmltv_ns')?.text;
}

export class XmltvScanner {
  readonly counts: ScanCounts = { channels: 0, programmes: 0, problems: 0, problemSamples: [], truncated: false };
  private carry = '';
  /** Characters consumed before the start of `carry`. */
  private offset = 0;
  private started = false;
  private item: Pending | null = null;
  /** Open elements inside the current item. */
  private depth = 0;
  private field: Field | null = null;
  private fieldAttr = '';
  private text = '';

  private problem(what: string, at: number): void {
    this.counts.problems++;
    if (this.counts.problemSamples.length < SAMPLES) this.counts.problemSamples.push(`${what} (at character ${at})`);
  }

  /** Reads the next piece of the document; complete items are appended to `out`. */
  push(piece: string, out: XmltvItem[]): void {
    const buf = this.carry === '' ? piece : this.carry + piece;
    this.carry = '';
    if (!this.started) {
      let i = 0;
      while (i < buf.length && (isSpace(buf.charCodeAt(i)) || buf.charCodeAt(i) === 0xfeff)) i++;
      if (i === buf.length) {
        this.offset += buf.length;
        return;
      }
      if (buf.charCodeAt(i) !== 60) throw new XmltvError('the guide is not an XML document');
      this.started = true;
    }
    const consumed = this.scan(buf, out, false);
    this.keep(buf, consumed);
  }

  /** The end of the document: what is left unfinished is counted as truncated. */
  end(out: XmltvItem[]): void {
    if (this.carry !== '') {
      const buf = this.carry;
      this.carry = '';
      const consumed = this.scan(buf, out, true);
      if (consumed < buf.length && buf.slice(consumed).trim() !== '') this.truncate(this.offset + consumed);
    }
    if (this.item) this.truncate(this.offset);
    this.item = null;
  }

  private truncate(at: number): void {
    if (this.counts.truncated) return;
    this.counts.truncated = true;
    this.problem('the document ends in the middle of ' + (this.item ? 'a ' + this.item.kind : 'markup'), at);
  }

  private keep(buf: string, consumed: number): void {
    this.offset += consumed;
    if (consumed >= buf.length) return;
    if (buf.length - consumed > MAX_PENDING) {
      // Nothing in a guide is this long: drop it and read on from the next markup.
      this.problem('an overlong text or tag was skipped', this.offset);
      const next = buf.indexOf('<', consumed + 1);
      if (next < 0) {
        this.offset += buf.length - consumed;
        return;
      }
      this.offset += next - consumed;
      consumed = next;
    }
    this.carry = buf.slice(consumed);
  }

  /** Reads complete markup and text of `buf`; answers how much was consumed. */
  private scan(buf: string, out: XmltvItem[], last: boolean): number {
    const len = buf.length;
    let p = 0;
    while (p < len) {
      const lt = buf.indexOf('<', p);
      if (lt < 0) {
        // Text up to the end: it may go on in the next piece, unless nothing is being collected.
        if (this.field === null) return len;
        if (!last) return p;
        this.text += decodeEntities(buf.slice(p));
        return len;
      }
      if (lt > p && this.field !== null) this.text += decodeEntities(buf.slice(p, lt));
      if (lt + 1 >= len) return lt;
      const c = buf.charCodeAt(lt + 1);
      if (c === 47) {
        const gt = buf.indexOf('>', lt + 2);
        if (gt < 0) return lt;
        this.close(buf.slice(lt + 2, gt).trim(), this.offset + lt, out);
        p = gt + 1;
      } else if (c === 63) {
        const end = buf.indexOf('?>', lt + 2);
        if (end < 0) return lt;
        p = end + 2;
      } else if (c === 33) {
        if (len - lt < 9 && !last) return lt;
        if (buf.startsWith('<!--', lt)) {
          const end = buf.indexOf('-->', lt + 4);
          if (end < 0) return lt;
          p = end + 3;
        } else if (buf.startsWith('<![CDATA[', lt)) {
          const end = buf.indexOf(']]>', lt + 9);
          if (end < 0) return lt;
          if (this.field !== null) this.text += buf.slice(lt + 9, end);
          p = end + 3;
        } else {
          // A document type: skipped whole, its internal subset included, and never expanded.
          const gt = buf.indexOf('>', lt + 2);
          const bracket = buf.indexOf('[', lt + 2);
          let end = gt;
          if (bracket >= 0 && (gt < 0 || bracket < gt)) {
            const close = buf.indexOf(']', bracket + 1);
            end = close < 0 ? -1 : buf.indexOf('>', close + 1);
          }
          if (end < 0) return lt;
          p = end + 1;
        }
      } else {
        const gt = tagEnd(buf, lt);
        if (gt < 0) return lt;
        const selfClosing = buf.charCodeAt(gt - 1) === 47;
        let nameEnd = lt + 1;
        while (nameEnd < gt && !isSpace(buf.charCodeAt(nameEnd)) && buf.charCodeAt(nameEnd) !== 47) nameEnd++;
        const name = buf.slice(lt + 1, nameEnd);
        this.open(name, buf, nameEnd, selfClosing ? gt - 1 : gt, selfClosing, this.offset + lt, out);
        p = gt + 1;
      }
    }
    return len;
  }

  private open(name: string, buf: string, from: number, to: number, selfClosing: boolean, at: number, out: XmltvItem[]): void {
    if (name === 'channel' || name === 'programme') {
      if (this.item) {
        this.problem(`a ${this.item.kind} without its end tag was skipped`, at);
        this.item = null;
      }
      this.startItem(name, attributes(buf.slice(from, to)), at);
      this.depth = 0;
      this.field = null;
      if (selfClosing) this.finishItem(out);
      return;
    }
    const item = this.item;
    if (!item) return;
    if (this.depth === 0) {
      if (name === 'icon') {
        const src = attributes(buf.slice(from, to)).get('src');
        if (src && item.icon === undefined) item.icon = src.trim();
      } else if (item.kind === 'channel' ? CHANNEL_FIELDS.has(name) : PROGRAMME_FIELDS.has(name)) {
        if (!selfClosing) {
          this.field = name as Field;
          this.text = '';
          this.fieldAttr = name === 'episode-num' ? (attributes(buf.slice(from, to)).get('system') ?? '') : '';
        }
      }
    }
    if (!selfClosing) this.depth++;
  }

  private startItem(kind: 'channel' | 'programme', attrs: Map<string, string>, at: number): void {
    const item: Pending = { kind, id: '', names: [], start: 0, stop: null, titles: [], categories: [], episodes: [] };
    if (kind === 'channel') {
      item.id = (attrs.get('id') ?? '').trim();
      if (item.id === '') item.broken = 'a channel without an id was skipped';
    } else {
      item.id = (attrs.get('channel') ?? '').trim();
      const start = parseXmltvTime(attrs.get('start') ?? '');
      const stopText = attrs.get('stop');
      const stop = stopText === undefined ? null : parseXmltvTime(stopText);
      if (item.id === '') item.broken = 'a programme without a channel was skipped';
      else if (start === null) item.broken = 'a programme without a valid start was skipped';
      else {
        item.start = start;
        if (stopText !== undefined && stop === null) this.problem('a programme stop that is not a time was left out', at);
        else if (stop !== null && stop <= start) this.problem('a programme stop not after its start was left out', at);
        else item.stop = stop;
      }
    }
    this.item = item;
  }

  private close(name: string, at: number, out: XmltvItem[]): void {
    const item = this.item;
    if (!item) return;
    if (name === item.kind) {
      if (this.depth !== 0) item.broken = `a ${item.kind} with an element left open was skipped`;
      this.finishItem(out, at);
      return;
    }
    this.depth--;
    if (this.depth < 0) {
      item.broken = `a ${item.kind} with a stray end tag was skipped`;
      this.depth = 0;
    }
    if (this.depth === 0 && this.field !== null) {
      if (name !== this.field) item.broken = `a ${item.kind} with mismatched tags was skipped`;
      else this.finishField(item);
      this.field = null;
      this.text = '';
    }
  }

  private finishField(item: Pending): void {
    const value = this.text.trim();
    switch (this.field) {
      case 'display-name':
        if (value !== '' && !item.names.includes(value)) item.names.push(value);
        break;
      case 'title':
        item.titles.push(value);
        break;
      case 'sub-title':
        if (item.subTitle === undefined && value !== '') item.subTitle = value;
        break;
      case 'desc':
        if (item.desc === undefined && value !== '') item.desc = value;
        break;
      case 'category':
        if (value !== '' && !item.categories.includes(value)) item.categories.push(value);
        break;
      case 'episode-num':
        item.episodes.push({ system: this.fieldAttr, text: value });
        break;
    }
  }

  private finishItem(out: XmltvItem[], at = this.offset): void {
    const item = this.item;
    this.item = null;
    this.depth = 0;
    this.field = null;
    this.text = '';
    if (!item) return;
    if (item.broken) {
      this.problem(item.broken, at);
      return;
    }
    if (item.kind === 'channel') {
      this.counts.channels++;
      const channel: XmltvItem = { kind: 'channel', id: item.id, names: item.names };
      if (item.icon) channel.icon = item.icon;
      out.push(channel);
      return;
    }
    this.counts.programmes++;
    const programme: XmltvItem = {
      kind: 'programme',
      channel: item.id,
      start: item.start,
      stop: item.stop,
      title: item.titles.length > 0 ? item.titles[0] : '',
      categories: item.categories,
    };
    if (item.subTitle !== undefined) programme.subTitle = item.subTitle;
    if (item.desc !== undefined) programme.desc = item.desc;
    const episode = chooseEpisode(item.episodes);
    if (episode !== undefined) programme.episode = episode;
    if (item.icon) programme.icon = item.icon;
    out.push(programme);
  }
}
