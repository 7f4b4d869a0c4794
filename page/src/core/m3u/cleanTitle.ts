// Display titles for provider names. Providers decorate names with bars, stars, arrows, emoji and
// "small capital" modifier letters (ᴴᴰ, ᶠᴴᴰ) that most TV fonts cannot draw; this turns them
// into plain readable text. It runs once per channel on lists of 100,000 names, so it is one pass
// over the code units with a fast path for names that need no change.

// Modifier letters and the plain capitals they stand for (there is no modifier capital Q). Most
// sit in U+1D2C..U+1DBB, so that block is a direct table; the four others are tested by value.
const MODIFIER_BASE = 0x1d2c;
const MODIFIER_BLOCK = new Uint8Array(0x1dbb - MODIFIER_BASE + 1);
for (const [cp, capital] of [
  [0x1d2c, 65],
  [0x1d2e, 66],
  [0x1d9c, 67],
  [0x1d30, 68],
  [0x1d31, 69],
  [0x1da0, 70],
  [0x1d33, 71],
  [0x1d34, 72],
  [0x1d35, 73],
  [0x1d36, 74],
  [0x1d37, 75],
  [0x1d38, 76],
  [0x1d39, 77],
  [0x1d3a, 78],
  [0x1d3c, 79],
  [0x1d3e, 80],
  [0x1d3f, 82],
  [0x1d40, 84],
  [0x1d41, 85],
  [0x1d42, 87],
  [0x1dbb, 90],
]) {
  MODIFIER_BLOCK[cp - MODIFIER_BASE] = capital;
}

/** The plain capital of a modifier letter, or 0. */
function modifierCapital(c: number): number {
  if (c >= MODIFIER_BASE && c <= 0x1dbb) return MODIFIER_BLOCK[c - MODIFIER_BASE];
  if (c === 0x02e2) return 83;
  if (c === 0x2c7d) return 86;
  if (c === 0x02e3) return 88;
  if (c === 0x02b8) return 89;
  return 0;
}

/** The white-space set of String.prototype.trim and of \s. */
export function isWhiteSpace(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

/** Arrows, technical signs, enclosed numbers, shapes and dingbats, variation selectors, keycap. */
function isBlanked(c: number): boolean {
  return (
    (c >= 0x2190 && c <= 0x21ff) ||
    (c >= 0x2300 && c <= 0x23ff) ||
    (c >= 0x2460 && c <= 0x24ff) ||
    (c >= 0x25a0 && c <= 0x27bf) ||
    (c >= 0x2b00 && c <= 0x2bff) ||
    (c >= 0xfe00 && c <= 0xfe0f) ||
    c === 0x20e3
  );
}

/** Separators that providers repeat: | _ ~ * • = + */
function isSeparator(c: number): boolean {
  return c === 124 || c === 95 || c === 126 || c === 42 || c === 0x2022 || c === 61 || c === 43;
}

/** Characters stripped from both ends of the result: - : . , and white space. */
function isEdge(c: number): boolean {
  return c === 45 || c === 58 || c === 46 || c === 44 || isWhiteSpace(c);
}

function isHighSurrogate(c: number): boolean {
  return c >= 0xd800 && c <= 0xdbff;
}

function isLowSurrogate(c: number): boolean {
  return c >= 0xdc00 && c <= 0xdfff;
}

/** True when the trimmed text would come out unchanged, which is the case for most names. */
function alreadyClean(t: string): boolean {
  const n = t.length;
  if (isEdge(t.charCodeAt(0)) || isEdge(t.charCodeAt(n - 1))) return false;
  let prevWs = false;
  for (let i = 0; i < n; i++) {
    const c = t.charCodeAt(i);
    if (c < 0x80) {
      if (isSeparator(c)) return false;
      const ws = c === 32 || (c >= 9 && c <= 13);
      if (ws && prevWs) return false;
      prevWs = ws;
      continue;
    }
    if (c >= 0x2b0) return false; // anything from the modifier letters up takes the full path
    prevWs = c === 0xa0;
    if (prevWs && i > 0 && isWhiteSpace(t.charCodeAt(i - 1))) return false;
  }
  return true;
}

export function cleanTitle(input: string): string {
  const t = typeof input === 'string' ? input.trim() : '';
  if (t === '') return '';
  if (alreadyClean(t)) return t;

  // The output is built from slices of the input between the places where something changes.
  let out = '';
  let segStart = 0;
  // A pending run of white space (original or produced): its length, and its only character when
  // it is one long, because a single white-space character is kept as it is.
  let wsCount = 0;
  let wsChar = 32;
  let inSeparatorRun = false;
  const n = t.length;
  for (let i = 0; i < n; i++) {
    let c = t.charCodeAt(i);
    let width = 1;
    let replaced = false;
    if (c >= 0x80) {
      if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(t.charCodeAt(i + 1))) {
        // Outside the Basic Multilingual Plane: emoji and the like become one blank.
        width = 2;
        c = 32;
        replaced = true;
      } else {
        const capital = modifierCapital(c);
        if (capital !== 0) {
          c = capital;
          replaced = true;
        } else if (isBlanked(c)) {
          c = 32;
          replaced = true;
        }
      }
    }
    const separator = c === 124 || c === 95 || c === 126 || c === 42 || c === 61 || c === 43 || c === 0x2022;
    const space = !separator && (c === 32 || (c >= 9 && c <= 13) || (c >= 0xa0 && isWhiteSpace(c)));
    if (separator || space) {
      if (segStart < i) out += t.slice(segStart, i);
      segStart = i + width;
      if (separator) {
        if (!inSeparatorRun) {
          inSeparatorRun = true;
          wsCount++;
          wsChar = 32;
        }
      } else {
        inSeparatorRun = false;
        wsCount++;
        wsChar = c;
      }
      i += width - 1;
      continue;
    }
    inSeparatorRun = false;
    if (wsCount > 0) {
      if (out.length > 0) out += wsCount === 1 && wsChar !== 32 ? String.fromCharCode(wsChar) : ' ';
      wsCount = 0;
    }
    if (replaced) {
      if (segStart < i) out += t.slice(segStart, i);
      out += String.fromCharCode(c);
      segStart = i + width;
    }
    i += width - 1;
  }
  if (wsCount === 0 && segStart < n) out += t.slice(segStart, n);
  // Leading and trailing white space are already gone; strip the edge punctuation runs.
  let s = 0;
  let e = out.length;
  while (s < e && isEdge(out.charCodeAt(s))) s++;
  while (e > s && isEdge(out.charCodeAt(e - 1))) e--;
  if (s === e) return t;
  return s === 0 && e === out.length ? out : out.slice(s, e);
}
