// Some panels write Windows paths or stray escapes into their JSON ("C:\Films\x.mkv" in a plot),
// which every strict parser refuses. Such backslashes are doubled so that they survive as text.

function validEscape(c: number): boolean {
  // " \ / b f n r t u
  return c === 34 || c === 92 || c === 47 || c === 98 || c === 102 || c === 110 || c === 114 || c === 116 || c === 117;
}

export function repairPanelJson(text: string): string {
  const n = text.length;
  let i = text.indexOf('\\');
  // Fast check first: most bodies have only valid escapes and are used as they are.
  let firstBad = -1;
  while (i !== -1 && i + 1 < n) {
    if (!validEscape(text.charCodeAt(i + 1))) {
      firstBad = i;
      break;
    }
    i = text.indexOf('\\', i + 2);
  }
  if (firstBad < 0) return text;
  const out: string[] = [text.slice(0, firstBad)];
  let from = firstBad;
  i = firstBad;
  while (i !== -1 && i + 1 < n) {
    if (validEscape(text.charCodeAt(i + 1))) {
      i = text.indexOf('\\', i + 2);
      continue;
    }
    out.push(text.slice(from, i + 1), '\\');
    from = i + 1;
    i = text.indexOf('\\', i + 1);
  }
  out.push(text.slice(from));
  return out.join('');
}
