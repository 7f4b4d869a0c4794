// Stall detection on the TV platforms, where the video element is the whole player and nothing
// else notices a stream that stopped delivering pictures (on the desktop the host's watchdog does).
// "merge": playing; "asteapta": waiting longer than usual; "mort": give up.

import type { StallState } from './types';

export const STALL_THRESHOLDS = {
  /** Before the first picture: how long a start may take silently. */
  rabdare: 2500,
  /** Before the first picture: when to give up. */
  primaImagine: 20000,
  /** After pictures: how long a gap may last silently. */
  stagnare: 3000,
  /** After pictures: when to give up. */
  mort: 12000,
} as const;

export const STALL_TICK_MS = 1000;

export interface StallEnvironment {
  /** The element is paused by the user (paused and without an error). */
  pausedWithoutError(): boolean;
  documentHidden(): boolean;
}

/** The state for the times given (pure). */
export function stallStateAt(now: number, requestTime: number, lastFrame: number): StallState {
  if (lastFrame === 0) {
    const since = now - requestTime;
    if (since < STALL_THRESHOLDS.rabdare) return 'merge';
    if (since < STALL_THRESHOLDS.primaImagine) return 'asteapta';
    return 'mort';
  }
  const since = now - lastFrame;
  if (since < STALL_THRESHOLDS.stagnare) return 'merge';
  if (since < STALL_THRESHOLDS.mort) return 'asteapta';
  return 'mort';
}

export class StallTracker {
  private requestTime = 0;
  private lastFrame = 0;
  private state: StallState = 'merge';
  private timer: ReturnType<typeof setInterval> | undefined;
  private readonly listeners = new Set<(s: StallState) => void>();

  constructor(private readonly env: StallEnvironment) {}

  current(): StallState {
    return this.state;
  }

  start(): void {
    this.clearTimer();
    this.requestTime = Date.now();
    this.lastFrame = 0;
    this.publish('merge');
    this.timer = setInterval(() => this.tick(), STALL_TICK_MS);
  }

  /** A time update of the video element: a picture advanced. */
  frame(): void {
    if (this.timer === undefined) return;
    this.lastFrame = Date.now();
  }

  stop(): void {
    this.clearTimer();
    this.requestTime = 0;
    this.lastFrame = 0;
    this.publish('merge');
  }

  subscribe(listener: (s: StallState) => void): () => void {
    this.listeners.add(listener);
    try {
      listener(this.state);
    } catch {
      // A failing listener must not break the others.
    }
    return () => {
      this.listeners.delete(listener);
    };
  }

  private tick(): void {
    const now = Date.now();
    // A paused stream or a hidden page delivers no pictures on purpose: the clock restarts instead.
    if (this.env.pausedWithoutError() || this.env.documentHidden()) {
      if (this.lastFrame !== 0) this.lastFrame = now;
      else this.requestTime = now;
      return;
    }
    this.publish(stallStateAt(now, this.requestTime, this.lastFrame));
  }

  private publish(next: StallState): void {
    if (next === this.state) return;
    this.state = next;
    for (const l of Array.from(this.listeners)) {
      try {
        l(next);
      } catch {
        // As above.
      }
    }
  }

  private clearTimer(): void {
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }
}
