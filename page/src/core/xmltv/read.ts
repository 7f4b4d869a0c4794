// Reading an XMLTV guide as it downloads: bytes in (plain, gzip or xz, told apart by their first
// bytes), channels and programmes out, one at a time. The document is never held whole: at any
// moment only the piece being read and an unfinished element are in memory.
import { documentBytes, documentText, MAX_GUIDE_BYTES, XmltvError, type GuideFormat } from './bytes';
import { XmltvScanner, type XmltvItem } from './scan';

export type { XmltvItem } from './scan';
export { XmltvError, MAX_GUIDE_BYTES } from './bytes';
export type { GuideFormat } from './bytes';

/** What a reading saw, filled in while it runs. */
export interface XmltvReport {
  format?: GuideFormat;
  /** The text encoding read (`utf-8`, `windows-1252`, ...). */
  encoding?: string;
  /** A declared encoding this platform does not know; UTF-8 was read instead. */
  unknownEncoding?: string;
  /** Bytes received, as sent. */
  bytesIn: number;
  /** Bytes of the document after decompression. */
  bytesXml: number;
  channels: number;
  programmes: number;
  /** Elements skipped and values left out because they were malformed, the truncation included. */
  problems: number;
  problemSamples: string[];
  truncated: boolean;
}

export function emptyReport(): XmltvReport {
  return { bytesIn: 0, bytesXml: 0, channels: 0, programmes: 0, problems: 0, problemSamples: [], truncated: false };
}

export interface ReadOptions {
  /** Filled in as the reading goes on; still valid when the reading stops with an error. */
  report?: XmltvReport;
  /** Largest document accepted, decompressed. */
  maxBytes?: number;
}

/**
 * The channels and programmes of a guide, in document order. Malformed elements are skipped and
 * counted in the report. Damaged compression, a document over the size limit, input that is not
 * XML or a failing source end the reading with an error after everything before it was handed out.
 */
export async function* readXmltv(chunks: AsyncIterable<Uint8Array>, options: ReadOptions = {}): AsyncGenerator<XmltvItem> {
  const report = options.report ?? emptyReport();
  const scanner = new XmltvScanner();
  const out: XmltvItem[] = [];
  const sync = () => {
    report.channels = scanner.counts.channels;
    report.programmes = scanner.counts.programmes;
    report.problems = scanner.counts.problems;
    report.problemSamples = scanner.counts.problemSamples;
    report.truncated = scanner.counts.truncated;
  };
  const bytes = documentBytes(chunks, report, options.maxBytes ?? MAX_GUIDE_BYTES);
  try {
    for await (const piece of documentText(bytes, report)) {
      scanner.push(piece, out);
      sync();
      for (let i = 0; i < out.length; i++) yield out[i];
      out.length = 0;
    }
    scanner.end(out);
    sync();
    for (let i = 0; i < out.length; i++) yield out[i];
    out.length = 0;
  } catch (err) {
    sync();
    if (err instanceof XmltvError) throw err;
    throw new XmltvError(err instanceof Error ? err.message || err.name : String(err));
  }
}
