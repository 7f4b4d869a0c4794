// Panels put the same detail under different names and at different depths (info, movie_data,
// ...). This finds the first usable value for a list of names.

const PREFERRED = ['info', 'movie_info', 'series_info', 'movie_data'];
const SKIPPED = new Set([...PREFERRED, 'episodes']);

function isObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object';
}

function textOf(v: unknown): string {
  if (v === null || v === undefined) return '';
  if (typeof v === 'string') return v.trim();
  // Some panels send a list of URLs (backdrop_path); its text form is the list joined by commas,
  // which is the URL itself for the usual one-element list. A plain object has no useful text.
  if (Array.isArray(v)) return String(v).trim();
  if (typeof v === 'object') return '';
  return String(v).trim();
}

function search(obj: Record<string, unknown>, name: string, seen: Set<object>): string {
  if (seen.has(obj)) return '';
  seen.add(obj);
  if (Object.prototype.hasOwnProperty.call(obj, name)) {
    const t = textOf(obj[name]);
    if (t !== '') return t;
  }
  for (const key of PREFERRED) {
    const child = obj[key];
    if (isObject(child)) {
      const t = search(child, name, seen);
      if (t !== '') return t;
    }
  }
  for (const key of Object.keys(obj)) {
    if (SKIPPED.has(key)) continue;
    const child = obj[key];
    if (isObject(child)) {
      const t = search(child, name, seen);
      if (t !== '') return t;
    }
  }
  return '';
}

export function deepField(obj: unknown, names: readonly string[]): string {
  if (!isObject(obj)) return '';
  for (const name of names) {
    const t = search(obj, name, new Set());
    if (t !== '') return t;
  }
  return '';
}
