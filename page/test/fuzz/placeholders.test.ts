import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { LANGS, fillPlaceholders } from '../../src/i18n';
import { RUNS, TIMEOUT_MS } from './runs';

// Names that are not among the computed phrases (zileRamase, canale, ...), so the caller's value
// is the one that goes in.
const name = fc.stringMatching(/^[a-z][a-zA-Z]{0,7}$/).filter((n) => !['zileRamase', 'canale', 'grupeAscunse', 'canaleTotal'].includes(n));
const literal = fc.string({ unit: 'grapheme', maxLength: 12 }).map((s) => s.replace(/[{}]/g, ''));
// Values as screens pass them: programme titles and channel names from a panel may hold anything,
// including braces, "$&" and other placeholders.
const value = fc.oneof(
  fc.string({ unit: 'grapheme', maxLength: 12 }),
  fc.constantFrom('$&', "$'", '$1', '{n}', '{title}', '{'),
  fc.integer(),
);

describe('filling placeholders', () => {
  it(
    'puts each value in literally, once, where its placeholder stands',
    () => {
      fc.assert(
        fc.property(
          fc.constantFrom(...LANGS),
          fc.uniqueArray(fc.tuple(name, value), { selector: ([n]) => n, maxLength: 4 }),
          fc.array(fc.tuple(literal, fc.nat()), { maxLength: 8 }),
          (lang, pairs, pieces) => {
            fc.pre(pairs.length > 0);
            const values = Object.fromEntries(pairs);
            let text = '';
            let expected = '';
            for (const [lit, pick] of pieces) {
              const [n, v] = pairs[pick % pairs.length];
              text += lit + `{${n}}`;
              expected += lit + String(v);
            }
            expect(fillPlaceholders(text, lang, values)).toBe(expected);
          },
        ),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );

  it(
    'leaves text and placeholders without a value unchanged',
    () => {
      fc.assert(
        fc.property(fc.constantFrom(...LANGS), fc.string({ maxLength: 40 }), (lang, text) => {
          expect(fillPlaceholders(text, lang, {})).toBe(text);
          expect(fillPlaceholders(text, lang, { unused: null, other: undefined })).toBe(text);
        }),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );
});
