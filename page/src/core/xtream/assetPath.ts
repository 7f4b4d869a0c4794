// Pictures a panel names by a path of its own ("images/x.png") or by a full address. Pure, so that
// the loader worker can resolve the logos of a whole list without the rest of the data layer.

const ABSOLUTE_RE = /^https?:/i;

function trimmedBase(base: string): string {
  let end = base.length;
  while (end > 0 && base.charCodeAt(end - 1) === 47) end--;
  return end === base.length ? base : base.slice(0, end);
}

/** The address of a panel picture: absolute ones as they are, paths under the panel's base URL. */
export function resolveAssetPath(baseUrl: string, path: unknown): string | undefined {
  const p = typeof path === 'string' ? path.trim() : path == null ? '' : String(path).trim();
  if (p === '') return undefined;
  if ((p.charCodeAt(0) | 0x20) === 104 && ABSOLUTE_RE.test(p)) return p;
  let from = 0;
  while (from < p.length && p.charCodeAt(from) === 47) from++;
  return trimmedBase(baseUrl) + '/' + (from === 0 ? p : p.slice(from));
}
