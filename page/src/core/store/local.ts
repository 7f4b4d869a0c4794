// Local storage access that never throws. The web view may refuse storage (quota, privacy mode,
// a sandboxed frame); every store then keeps working from memory for the rest of the page's life.

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored text, or null when the key is absent or storage cannot be read. */
export function readLocal(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Stores the text; returns false when storage refused it. */
export function writeLocal(key: string, value: string): boolean {
  try {
    const s = storage();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeLocal(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // nothing to do: the in-memory value is what counts
  }
}

/** The stored JSON value; undefined when the key is absent, unreadable or not valid JSON. */
export function readLocalJson(key: string): unknown {
  return parseJsonText(readLocal(key));
}

/** Parses stored JSON text; undefined for an absent key or corrupt text. */
export function parseJsonText(raw: string | null): unknown {
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}

export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}
