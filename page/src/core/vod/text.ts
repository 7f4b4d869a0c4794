// Small readers for the texts and numbers panels put in their film and series records.

/**
 * Panels escape quotes, slashes and line breaks twice, so their texts arrive with the escapes
 * still in them: \' and \" become the quote, \/ becomes "/", \n becomes a line break. The result
 * is trimmed.
 */
export function unescapePanelText(text: string): string {
  if (text.indexOf('\\') < 0) return text.trim();
  return text.replace(/\\(['"/n])/g, (_, c: string) => (c === 'n' ? '\n' : c)).trim();
}

/** A panel value as text: strings as they are, numbers in their usual form, anything else "". */
export function panelText(v: unknown): string {
  if (typeof v === 'string') return v;
  if (typeof v === 'number') return Number.isFinite(v) ? String(v) : '';
  return '';
}

/** The first four digits at the start of a date text ("2021-03-01" gives "2021"), else "". */
export function yearAtStart(v: unknown): string {
  const m = /^\s*(\d{4})/.exec(panelText(v));
  return m ? m[1] : '';
}

/** A rating above 0 with one decimal ("7.4"); "" for nothing, zero or anything not a number. */
export function ratingText(v: unknown): string {
  const t = panelText(v).trim();
  if (t === '') return '';
  const n = Number(t);
  return Number.isFinite(n) && n > 0 ? n.toFixed(1) : '';
}

export function isPlainRecord(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}
