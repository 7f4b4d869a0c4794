import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { repairPanelJson } from '../../src/core/xtream';
import { RUNS, TIMEOUT_MS } from './runs';

const VALID_ESCAPES: Record<string, string> = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' };

/** What a panel meant by a string body: valid escapes decoded, any other backslash kept as text. */
function meant(raw: string): string | undefined {
  let out = '';
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] === '"') return undefined; // a bare quote would end the string
    if (raw[i] !== '\\') {
      out += raw[i];
      continue;
    }
    if (i + 1 >= raw.length) return undefined; // would escape the closing quote
    const valid = VALID_ESCAPES[raw[i + 1]];
    if (valid === undefined) out += '\\';
    else {
      out += valid;
      i++;
    }
  }
  return out;
}

// Panel-like string bodies: Windows paths and stray escapes among valid ones (no "\u", whose
// validity depends on the four characters after it, and no bare quote).
const rawBody = fc
  .array(fc.constantFrom('a', 'C', ':', ' ', '\\', '\\\\', '/', 'n', 't', 'x', 'é', '€', '\\"'), { maxLength: 40 })
  .map((parts) => parts.join(''));

describe('repairing panel JSON', () => {
  it(
    'leaves valid JSON of any value exactly as it is',
    () => {
      fc.assert(
        fc.property(fc.jsonValue(), (value) => {
          const text = JSON.stringify(value);
          expect(repairPanelJson(text)).toBe(text);
        }),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );

  it(
    'makes stray backslashes parse as the text the panel meant',
    () => {
      fc.assert(
        fc.property(rawBody, (raw) => {
          const expected = meant(raw);
          fc.pre(expected !== undefined);
          expect(JSON.parse(repairPanelJson(`{"plot":"${raw}"}`))).toEqual({ plot: expected });
        }),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );

  it(
    'is idempotent and never throws on any text',
    () => {
      fc.assert(
        fc.property(fc.string({ unit: 'binary', maxLength: 80 }), (text) => {
          const once = repairPanelJson(text);
          expect(repairPanelJson(once)).toBe(once);
        }),
        { numRuns: RUNS },
      );
    },
    TIMEOUT_MS,
  );
});
