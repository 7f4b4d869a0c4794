// XMLTV times: `YYYYMMDDhhmmss +hhmm`. The seconds, minutes and hours may be left off (from the
// right), the offset too, in which case the time is UTC; the offset may also be written `+hh:mm`
// or `Z`, and a blank between time and offset is optional.

function digits(text: string, at: number, count: number): number {
  let v = 0;
  for (let i = at; i < at + count; i++) {
    const c = text.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return -1;
    v = v * 10 + c;
  }
  return v;
}

const DAYS = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

function leap(year: number): boolean {
  return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
}

// Guides give thousands of times on the same few days: the start of the last day read is kept.
let lastDay = '';
let lastDayMs = 0;

/** Milliseconds since the epoch, or null when the text is not an XMLTV time. */
export function parseXmltvTime(raw: string): number | null {
  const text = raw.length > 0 && raw.charCodeAt(0) > 32 && raw.charCodeAt(raw.length - 1) > 32 ? raw : raw.trim();
  let n = 0;
  while (n < text.length && n < 14) {
    const c = text.charCodeAt(n);
    if (c < 48 || c > 57) break;
    n++;
  }
  if (n < 8 || n % 2 !== 0) return null;
  const year = digits(text, 0, 4);
  const month = digits(text, 4, 2);
  const day = digits(text, 6, 2);
  const hour = n >= 10 ? digits(text, 8, 2) : 0;
  const minute = n >= 12 ? digits(text, 10, 2) : 0;
  const second = n >= 14 ? digits(text, 12, 2) : 0;
  if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1]) return null;
  if (month === 2 && day === 29 && !leap(year)) return null;
  if (hour > 23 || minute > 59 || second > 60) return null;

  let offsetMinutes = 0;
  const tail = n === text.length ? '' : text.slice(n).trim();
  if (tail !== '' && tail !== 'Z' && tail.toUpperCase() !== 'UTC' && tail.toUpperCase() !== 'GMT') {
    const sign = tail.charCodeAt(0) === 43 ? 1 : tail.charCodeAt(0) === 45 ? -1 : 0;
    if (sign === 0) return null;
    const body = tail.length === 6 && tail.charCodeAt(3) === 58 ? tail.slice(1, 3) + tail.slice(4) : tail.slice(1);
    if (body.length !== 4 && body.length !== 2) return null;
    const oh = digits(body, 0, 2);
    const om = body.length === 4 ? digits(body, 2, 2) : 0;
    if (oh < 0 || om < 0 || oh > 14 || om > 59) return null;
    offsetMinutes = sign * (oh * 60 + om);
  }
  const dayText = text.slice(0, 8);
  if (dayText !== lastDay) {
    lastDay = dayText;
    lastDayMs = Date.UTC(year, month - 1, day);
  }
  return lastDayMs + ((hour * 60 + minute - offsetMinutes) * 60 + second) * 1000;
}
