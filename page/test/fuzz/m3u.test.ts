import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parseM3u } from '../../src/core/m3u';
import { RUNS, TIMEOUT_MS } from './runs';

const STREAM_URL = /^(https?|rtmps?|rtsp):\/\//i;

// Pieces providers put into lists, mixed with arbitrary text so the generator reaches the odd
// corners (unterminated quotes, markers without a URL, carriage returns, other schemes).
const piece = fc.oneof(
  fc.string({ unit: 'grapheme', maxLength: 30 }),
  fc.constantFrom(
    '#EXTM3U',
    '#EXTINF:-1',
    '#EXTINF',
    '#EXTINF:-1 tvg-logo="',
    'group-title="',
    '="',
    '"',
    ',',
    '\n',
    '\r\n',
    ' ',
    '\t',
    'http://',
    'HTTPS://',
    'rtmp://',
    'rtsp://',
    'udp://',
    'http:/',
    'h',
    '#',
    '#EXTGRP:x',
  ),
);
const m3uText = fc.array(piece, { maxLength: 60 }).map((parts) => parts.join(''));

// Attribute values and names that the format can carry: no quote, comma or line break.
const plain = fc.string({ unit: 'grapheme-ascii', maxLength: 20 }).map((s) => s.replace(/["\r\n,=]/g, ''));
const entry = fc.record({
  name: plain.map((s) => s.trim()).filter((s) => s !== ''),
  url: fc
    .tuple(fc.constantFrom('http', 'https', 'rtmp', 'rtmps', 'rtsp'), fc.webPath({ size: 'small' }))
    .map(([scheme, path]) => `${scheme}://h.example${path}`),
  logo: fc.option(plain, { nil: undefined }),
  group: fc.option(plain, { nil: undefined }),
});

describe('reading arbitrary M3U text', () => {
  it(
    'never throws and answers only trimmed stream URLs taken from the text, at most one per #EXTINF',
    () => {
      fc.assert(
        fc.property(m3uText, (text) => {
          const entries = parseM3u(text);
          expect(entries.length).toBeLessThanOrEqual(text.split('#EXTINF').length - 1);
          for (const e of entries) {
            expect(e.url).toMatch(STREAM_URL);
            expect(e.url).toBe(e.url.trim());
            expect(e.url).not.toMatch(/[\n]/);
            expect(text.includes(e.url)).toBe(true);
            expect(typeof e.name).toBe('string');
          }
        }),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );

  it(
    'reads back every entry of a list it could have been written from',
    () => {
      fc.assert(
        fc.property(fc.array(entry, { maxLength: 20 }), fc.constantFrom('\n', '\r\n'), (entries, eol) => {
          const lines = ['#EXTM3U'];
          for (const e of entries) {
            const attrs =
              (e.logo !== undefined ? ` tvg-logo="${e.logo}"` : '') + (e.group !== undefined ? ` group-title="${e.group}"` : '');
            lines.push(`#EXTINF:-1${attrs},${e.name}`, e.url);
          }
          expect(parseM3u(lines.join(eol))).toEqual(entries);
        }),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );
});
