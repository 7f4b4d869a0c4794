import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { decodeEpgText, parseEpgListings } from '../../src/core/epg';
import { RUNS, TIMEOUT_MS } from './runs';

const base64 = (text: string) => Buffer.from(text, 'utf8').toString('base64');

describe('decoding programme data', () => {
  it(
    'turns the Base64 of any UTF-8 title back into the title',
    () => {
      fc.assert(
        fc.property(fc.string({ unit: 'grapheme', maxLength: 60 }), (title) => {
          expect(decodeEpgText(base64(title))).toBe(title);
        }),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );

  it(
    'shows text that is not Base64 as the panel sent it, and never throws on any text',
    () => {
      fc.assert(
        fc.property(fc.string({ unit: 'binary', maxLength: 60 }), (text) => {
          const decoded = decodeEpgText(text);
          expect(typeof decoded).toBe('string');
          if (/[^A-Za-z0-9+/=]/.test(text)) expect(decoded).toBe(text);
        }),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );

  const timestamp = fc.oneof(
    fc.integer({ min: -5, max: 2_000_000_000 }),
    fc.integer({ min: 0, max: 2_000_000_000 }).map(String),
    fc.constantFrom('', 'x', '1e400', 'NaN', null, undefined, true, {}, []),
    fc.double(),
  );
  const listing = fc.oneof(
    fc.record(
      {
        title: fc.oneof(fc.string(), fc.string().map(base64), fc.anything()),
        start: fc.anything(),
        start_timestamp: timestamp,
        stop_timestamp: timestamp,
      },
      { requiredKeys: [] },
    ),
    fc.anything(),
  );
  const answer = fc.oneof(fc.record({ epg_listings: fc.oneof(fc.array(listing, { maxLength: 15 }), fc.anything()) }), fc.anything());

  it(
    'keeps from any panel answer only finite, non-empty programmes, sorted by start',
    () => {
      fc.assert(
        fc.property(answer, (a) => {
          const entries = parseEpgListings(a);
          for (const [i, e] of entries.entries()) {
            expect(Number.isFinite(e.start) && Number.isFinite(e.stop)).toBe(true);
            expect(e.stop).toBeGreaterThan(e.start);
            expect(typeof e.title).toBe('string');
            if (i > 0) expect(e.start).toBeGreaterThanOrEqual(entries[i - 1].start);
          }
        }),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );
});
