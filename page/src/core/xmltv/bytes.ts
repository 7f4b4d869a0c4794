// The bytes of a guide as they come off the wire, turned into text: the compression recognised by
// its first bytes (gzip, xz or none, whatever the file is called), decompressed as it streams, and
// the text decoded with the encoding the document declares. Nothing here holds more than a chunk
// or two of the document.
import { Gunzip } from 'fflate';

/** Where the reading stopped for good: the input cannot be read any further. */
export class XmltvError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'XmltvError';
  }
}

export type GuideFormat = 'xml' | 'gzip' | 'xz';

/** A guide larger than this, decompressed, is refused: far beyond any real one, and a guard against compressed bombs. */
export const MAX_GUIDE_BYTES = 1024 * 1024 * 1024;

const GZIP_MAGIC = [0x1f, 0x8b];
const XZ_MAGIC = [0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00];

function startsWith(bytes: Uint8Array, magic: readonly number[]): boolean {
  if (bytes.length < magic.length) return false;
  for (let i = 0; i < magic.length; i++) if (bytes[i] !== magic[i]) return false;
  return true;
}

export function formatOf(head: Uint8Array): GuideFormat {
  if (startsWith(head, XZ_MAGIC)) return 'xz';
  if (startsWith(head, GZIP_MAGIC)) return 'gzip';
  return 'xml';
}

/** The first `count` bytes (fewer when the input is shorter) and an iterator over what follows. */
async function peek(it: AsyncIterator<Uint8Array>, count: number): Promise<{ head: Uint8Array; done: boolean }> {
  const parts: Uint8Array[] = [];
  let have = 0;
  while (have < count) {
    const r = await it.next();
    if (r.done) return { head: concat(parts, have), done: true };
    if (r.value.length === 0) continue;
    parts.push(r.value);
    have += r.value.length;
  }
  return { head: concat(parts, have), done: false };
}

function concat(parts: readonly Uint8Array[], total: number): Uint8Array {
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

async function* rest(head: Uint8Array, it: AsyncIterator<Uint8Array>, done: boolean): AsyncGenerator<Uint8Array> {
  if (head.length > 0) yield head;
  if (done) return;
  for (;;) {
    const r = await it.next();
    if (r.done) return;
    yield r.value;
  }
}

/** gzip (one or several members) through fflate's streaming inflater. */
async function* gunzip(source: AsyncIterable<Uint8Array>): AsyncGenerator<Uint8Array> {
  let out: Uint8Array[] = [];
  // fflate does not always notice input that stops inside a deflate stream (it depends on where
  // the cut falls), so the end is checked against the last member's trailer: its last four bytes
  // are the length of what that member decompresses to.
  let produced = 0;
  let memberStart = 0;
  let tail: Uint8Array = new Uint8Array(0);
  const inflater = new Gunzip((data) => {
    produced += data.length;
    if (data.length > 0) out.push(data);
  });
  inflater.onmember = () => {
    memberStart = produced;
  };
  const drain = function* () {
    const ready = out;
    out = [];
    yield* ready;
  };
  try {
    for await (const chunk of source) {
      tail = lastBytes(tail, chunk, 8);
      inflater.push(chunk, false);
      yield* drain();
    }
    inflater.push(new Uint8Array(0), true);
    const size = tail.length === 8 ? (tail[4] | (tail[5] << 8) | (tail[6] << 16) | (tail[7] << 24)) >>> 0 : -1;
    if (size !== (produced - memberStart) >>> 0) throw new XmltvError('the gzip data ends before its end');
  } catch (err) {
    if (err instanceof XmltvError) {
      yield* drain();
      throw err;
    }
    yield* drain();
    throw new XmltvError('the gzip data is damaged: ' + describe(err));
  }
  yield* drain();
}

/** The last `n` bytes of `before` followed by `chunk`. */
function lastBytes(before: Uint8Array, chunk: Uint8Array, n: number): Uint8Array {
  if (chunk.length >= n) return chunk.slice(chunk.length - n);
  const joined = new Uint8Array(Math.min(n, before.length + chunk.length));
  const fromBefore = joined.length - chunk.length;
  joined.set(before.subarray(before.length - fromBefore), 0);
  joined.set(chunk, fromBefore);
  return joined;
}

function describe(err: unknown): string {
  return err instanceof Error ? err.message || err.name : String(err);
}

/** A web stream over an async iterable, ending the iteration when the stream is cancelled. */
function webStream(source: AsyncIterable<Uint8Array>): ReadableStream<Uint8Array> {
  const it = source[Symbol.asyncIterator]();
  return new ReadableStream<Uint8Array>({
    async pull(controller) {
      const r = await it.next();
      if (r.done) controller.close();
      else controller.enqueue(r.value);
    },
    async cancel() {
      await it.return?.();
    },
  });
}

/** xz through xz-embedded compiled to WebAssembly, loaded only when a guide is xz. */
async function* unxz(source: AsyncIterable<Uint8Array>): AsyncGenerator<Uint8Array> {
  let reader: ReadableStreamDefaultReader<Uint8Array>;
  try {
    const { XzReadableStream } = await import('xz-decompress');
    reader = new XzReadableStream(webStream(source)).getReader();
  } catch (err) {
    throw new XmltvError('xz guides cannot be read here: ' + describe(err));
  }
  let finished = false;
  try {
    for (;;) {
      let r: ReadableStreamReadResult<Uint8Array>;
      try {
        r = await reader.read();
      } catch (err) {
        throw new XmltvError('the xz data is damaged: ' + describe(err));
      }
      if (r.done) break;
      if (r.value.length > 0) yield r.value;
    }
    finished = true;
  } finally {
    if (!finished) await reader.cancel().catch(() => undefined);
    reader.releaseLock();
  }
}

/** Counts what was read; stops the reading past `limit` bytes. */
async function* capped(source: AsyncIterable<Uint8Array>, limit: number, counted: (bytes: number) => void): AsyncGenerator<Uint8Array> {
  let total = 0;
  for await (const chunk of source) {
    total += chunk.length;
    counted(chunk.length);
    if (total > limit) throw new XmltvError(`the guide is larger than ${Math.round(limit / 1048576)} MiB`);
    yield chunk;
  }
}

export interface ByteCounts {
  format?: GuideFormat;
  /** Bytes received, as sent (compressed or not). */
  bytesIn: number;
  /** Bytes of the document itself, after decompression. */
  bytesXml: number;
}

/** The document's bytes, decompressed as they arrive. */
export async function* documentBytes(
  chunks: AsyncIterable<Uint8Array>,
  counts: ByteCounts,
  limit = MAX_GUIDE_BYTES,
): AsyncGenerator<Uint8Array> {
  const it = counting(chunks, counts)[Symbol.asyncIterator]();
  const { head, done } = await peek(it, XZ_MAGIC.length);
  const format = formatOf(head);
  counts.format = format;
  const whole = rest(head, it, done);
  const plain = format === 'gzip' ? gunzip(whole) : format === 'xz' ? unxz(whole) : whole;
  yield* capped(plain, limit, (n) => (counts.bytesXml += n));
}

async function* counting(chunks: AsyncIterable<Uint8Array>, counts: ByteCounts): AsyncGenerator<Uint8Array> {
  for await (const chunk of chunks) {
    counts.bytesIn += chunk.length;
    yield chunk;
  }
}

/** The encoding named by an XML declaration at the start of `head` (ASCII-compatible bytes), if any. */
export function declaredEncoding(head: Uint8Array): string | undefined {
  let text = '';
  const n = Math.min(head.length, 256);
  for (let i = 0; i < n; i++) text += String.fromCharCode(head[i]);
  if (!text.startsWith('<?xml')) return undefined;
  const end = text.indexOf('?>');
  const decl = end >= 0 ? text.slice(0, end) : text;
  const m = /\sencoding\s*=\s*(?:"([^"]*)"|'([^']*)')/.exec(decl);
  return m ? (m[1] ?? m[2]).trim() : undefined;
}

export interface TextCounts {
  encoding?: string;
  /** Set when the declared encoding is unknown and UTF-8 was read instead. */
  unknownEncoding?: string;
}

/** The document as text, in pieces; the encoding comes from a byte-order mark or the XML declaration. */
export async function* documentText(bytes: AsyncIterable<Uint8Array>, counts: TextCounts): AsyncGenerator<string> {
  const it = bytes[Symbol.asyncIterator]();
  // The declaration fits well inside its first 256 bytes.
  const { head, done } = await peek(it, 256);
  let label = 'utf-8';
  if (head[0] === 0xff && head[1] === 0xfe) label = 'utf-16le';
  else if (head[0] === 0xfe && head[1] === 0xff) label = 'utf-16be';
  else if (!(head[0] === 0xef && head[1] === 0xbb && head[2] === 0xbf)) label = declaredEncoding(head) ?? 'utf-8';
  let decoder: TextDecoder;
  try {
    decoder = new TextDecoder(label);
  } catch {
    counts.unknownEncoding = label;
    decoder = new TextDecoder('utf-8');
  }
  counts.encoding = decoder.encoding;
  for await (const chunk of rest(head, it, done)) {
    const text = decoder.decode(chunk, { stream: true });
    if (text.length > 0) yield text;
  }
  const last = decoder.decode();
  if (last.length > 0) yield last;
}
