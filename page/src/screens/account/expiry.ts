// How a line's expiry reads on the account screen: the local date and the whole days left, or that
// it has passed, or that the line does not expire at all.
import type { TextKeyLike, TextValues } from '../../i18n';

export const DAY_MS = 86_400_000;
/** Fewer whole days left than this shows the expiry in the danger colour. */
export const EXPIRY_WARNING_DAYS = 7;

export type ExpiryView = { kind: 'no-limit' } | { kind: 'date'; date: string; daysLeft: number; expired: boolean; danger: boolean };

/**
 * The expiry row for the panel's `exp_date` (Unix seconds): null when the panel sent none (no
 * row), "no limit" for null; else the date in the given locale and d = floor((expiry - now) / day).
 */
export function expiryView(expDate: number | null | undefined, nowMs: number, locale: string): ExpiryView | null {
  if (expDate === undefined) return null;
  if (expDate === null || expDate <= 0) return { kind: 'no-limit' };
  const at = expDate * 1000;
  const daysLeft = Math.floor((at - nowMs) / DAY_MS);
  let date: string;
  try {
    date = new Date(at).toLocaleDateString(locale, { day: 'numeric', month: 'long', year: 'numeric' });
  } catch {
    date = new Date(at).toISOString().slice(0, 10);
  }
  return { kind: 'date', date, daysLeft, expired: daysLeft < 0, danger: daysLeft < EXPIRY_WARNING_DAYS };
}

export function expiryText(view: ExpiryView, t: (key: TextKeyLike, values?: TextValues) => string): string {
  if (view.kind === 'no-limit') return t('exp_no_limit');
  if (view.expired) return t('line_expired_on', { date: view.date });
  return t('line_expires_on', { date: view.date, n: view.daysLeft });
}
