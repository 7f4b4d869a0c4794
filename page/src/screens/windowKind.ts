// Which of the three pages this web view renders, decided once from the query string. The flags
// count only as real query parameters, so a stray "xosd=1" does not turn the main window into the
// OSD mirror.

export type WindowKind = 'main' | 'controls' | 'osd';

export function windowKind(search: string): WindowKind {
  if (/[?&]osd=1/.test(search)) return 'osd';
  if (/[?&]controls=1/.test(search)) return 'controls';
  return 'main';
}
