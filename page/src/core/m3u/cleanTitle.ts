// Display titles for provider names. Providers decorate names with bars, stars, arrows, emoji and
// "small capital" modifier letters (ᴴᴰ, ᶠᴴᴰ) that most TV fonts cannot draw; this turns them
// into plain readable text. It runs once per channel on lists of 100,000 names, so it is one pass
// over the code units with a fast path for names that need no change.

// Modifier letters and the plain capitals they stand for (there is no modifier capital Q).
const MODIFIER = new Map<number, number>([
  [0x1d2c, 65], [0x1d2e, 66], [0x1d9c, 67], [0x1d30, 68], [0x1d31, 69], [0x1da0, 70],
  [0x1d33, 71], [0x1d34, 72], [0x1d35, 73], [0x1d36, 74], [0x1d37, 75], [0x1d38, 76],
  [0x1d39, 77], [0x1d3a, 78], [0x1d3c, 79], [0x1d3e, 80], [0x1d3f, 82], [0x02e2, 83],
  [0x1d40, 84], [0x1d41, 85], [0x2c7d, 86], [0x1d42, 87], [0x02e3, 88], [0x02b8, 89],
  [0x1dbb, 90],
]);

/** The white-space set of String.prototype.trim and of \s. */
export function isWhiteSpace(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

/** Arrows, technical signs, enclosed numbers, shapes and dingbats, variation selectors, keycap. */
function isBlanked(c: number): boolean {
  return (
    (c >= 0x2190 && c <= 0x21ff) || (c >= 0x2300 && c <= 0x23ff) || (c >= 0x2460 && c <= 0x24ff) ||
    (c >= 0x25a0 && c <= 0x27bf) || (c >= 0x2b00 && c <= 0x2bff) || (c >= 0xfe00 && c <= 0xfe0f) || c === 0x20e3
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

const codes: number[] = [];

export function cleanTitle(input: string): string {
  const t = typeof input === 'string' ? input.trim() : '';
  if (t === '') return '';
  if (alreadyClean(t)) return t;

  codes.length = 0;
  // A pending run of white space (original or produced): its length, and its only character when
  // it is one long, because a single white-space character is kept as it is.
  let wsCount = 0;
  let wsChar = 32;
  let inSeparatorRun = false;
  const n = t.length;
  for (let i = 0; i < n; i++) {
    let c = t.charCodeAt(i);
    if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(t.charCodeAt(i + 1))) {
      // Outside the Basic Multilingual Plane: emoji and the like become one blank.
      i++;
      inSeparatorRun = false;
      wsCount++;
      wsChar = 32;
      continue;
    }
    const mapped = MODIFIER.get(c);
    if (mapped !== undefined) c = mapped;
    else if (isBlanked(c)) c = 32;
    if (isSeparator(c)) {
      if (!inSeparatorRun) {
        inSeparatorRun = true;
        wsCount++;
        wsChar = 32;
      }
      continue;
    }
    inSeparatorRun = false;
    if (isWhiteSpace(c)) {
      wsCount++;
      wsChar = c;
      continue;
    }
    if (wsCount > 0) {
      if (codes.length > 0) codes.push(wsCount === 1 ? wsChar : 32);
      wsCount = 0;
    }
    codes.push(c);
  }
  // Leading and trailing white space are already gone; strip the edge punctuation runs.
  let s = 0;
  let e = codes.length;
  while (s < e && isEdge(codes[s])) s++;
  while (e > s && isEdge(codes[e - 1])) e--;
  if (s === e) return t;
  let out = '';
  for (let i = s; i < e; i += 4096) {
    out += String.fromCharCode.apply(null, codes.slice(i, Math.min(e, i + 4096)));
  }
  return out;
}
