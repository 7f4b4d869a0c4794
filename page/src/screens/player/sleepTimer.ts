// The sleep timer of the options menu: each press moves to the next longer step, and past the
// longest it switches off.

export const SLEEP_STEPS_MIN = [15, 30, 60, 90, 120] as const;

/** Whole minutes left before the deadline (rounded up); 0 when the timer is off or has run out. */
export function sleepMinutesLeft(deadline: number, now: number): number {
  if (!deadline || deadline <= now) return 0;
  return Math.ceil((deadline - now) / 60_000);
}

/** The step after `minutesLeft`: the first longer one, 15 when off, 0 (off) after the longest. */
export function nextSleepMinutes(minutesLeft: number): number {
  for (const step of SLEEP_STEPS_MIN) if (step > minutesLeft) return step;
  return 0;
}

/** The new deadline after a press (0 = off). */
export function cycleSleepDeadline(deadline: number, now: number): number {
  const next = nextSleepMinutes(sleepMinutesLeft(deadline, now));
  return next ? now + next * 60_000 : 0;
}
