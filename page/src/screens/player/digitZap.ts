// Zapping by typed channel number: digits collect for a moment after the last one, then the number
// is taken as a position in the queue (1 is the first channel).

export const DIGIT_SETTLE_MS = 1800;
export const MAX_DIGITS = 4;

export type DigitResult = { kind: 'jump'; index: number } | { kind: 'out'; n: number; total: number };

/** The typed number after one more digit; digits past the fourth are ignored. */
export function appendDigit(typed: string, digit: string): string {
  if (!/^[0-9]$/.test(digit) || typed.length >= MAX_DIGITS) return typed;
  return typed + digit;
}

/** What a typed number means in a queue of `total` items. */
export function resolveDigits(typed: string, total: number): DigitResult {
  const n = Number.parseInt(typed, 10) || 0;
  if (n >= 1 && n <= total) return { kind: 'jump', index: n - 1 };
  return { kind: 'out', n, total };
}

/** The digit of a key event (top row or keypad), or null. */
export function digitOfKey(e: { key?: string; keyCode?: number }): string | null {
  const code = e.keyCode ?? 0;
  if (code >= 48 && code <= 57) return String(code - 48);
  if (code >= 96 && code <= 105) return String(code - 96);
  return typeof e.key === 'string' && /^[0-9]$/.test(e.key) ? e.key : null;
}

export interface DigitZapper {
  press(digit: string): void;
  typed(): string;
  cancel(): void;
}

/**
 * Collects digits and settles them 1800 ms after the last one. `total` is read when the number
 * settles, so a queue replaced meanwhile is the one that counts.
 */
export function createDigitZapper(opts: { total(): number; onTyped(typed: string): void; onDone(result: DigitResult): void }): DigitZapper {
  let typed = '';
  let timer: ReturnType<typeof setTimeout> | null = null;
  const clear = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  return {
    press(digit) {
      const next = appendDigit(typed, digit);
      clear();
      typed = next;
      opts.onTyped(typed);
      timer = setTimeout(() => {
        timer = null;
        const done = typed;
        typed = '';
        opts.onTyped('');
        if (done) opts.onDone(resolveDigits(done, opts.total()));
      }, DIGIT_SETTLE_MS);
    },
    typed: () => typed,
    cancel() {
      clear();
      typed = '';
    },
  };
}
