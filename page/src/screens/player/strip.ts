// The channel strip's rail: long groups draw only the cards near the focus and keep the rail's
// length with spacers, and clicks right after opening or right after a choice are ignored (the
// key or tap that opened it must not also choose a card).

export const STRIP_RADIUS = 30;
/** Width of one card including its margin, in CSS pixels. */
export const STRIP_CARD_PITCH = 242;
export const STRIP_AUTOCLOSE_MS = 5000;
export const STRIP_OPEN_GUARD_MS = 500;
export const STRIP_CHOICE_GUARD_MS = 600;

export interface StripWindow {
  /** First drawn card. */
  start: number;
  /** One past the last drawn card. */
  end: number;
  /** Width of the spacer standing for the cards before `start`. */
  beforePx: number;
  /** Width of the spacer standing for the cards from `end` on. */
  afterPx: number;
}

export function stripWindow(count: number, focus: number, radius = STRIP_RADIUS): StripWindow {
  if (count <= 0) return { start: 0, end: 0, beforePx: 0, afterPx: 0 };
  const f = Math.min(Math.max(0, Math.trunc(focus) || 0), count - 1);
  const start = Math.max(0, f - radius);
  const end = Math.min(count, f + radius + 1);
  return { start, end, beforePx: start * STRIP_CARD_PITCH, afterPx: (count - end) * STRIP_CARD_PITCH };
}

/** Whether a click on the strip counts; `lastChoiceAt` is 0 before the first choice. */
export function stripClickAllowed(now: number, openedAt: number, lastChoiceAt: number): boolean {
  if (now - openedAt < STRIP_OPEN_GUARD_MS) return false;
  if (lastChoiceAt && now - lastChoiceAt < STRIP_CHOICE_GUARD_MS) return false;
  return true;
}

/** The letter on a card without a logo. */
export function cardLetter(title: string): string {
  const first = Array.from(title.trim())[0];
  return first ? first.toUpperCase() : '?';
}
