// Long work on the page's main thread, cut so that a frame is painted every few milliseconds of it:
// the work calls `slice.due()` between small steps and awaits `slice.pause()` when it answers true.
// Yielding to the next task is not enough: WebKit may run queued tasks back to back before it
// paints, so the pause waits for an animation frame (or a short timer where no frame comes, e.g.
// in a hidden window).

/** Main-thread work per frame: about half of a 60 Hz frame. */
export const FRAME_BUDGET_MS = 8;
/** A hidden page gets no animation frames; its work goes on after this long. */
const NO_FRAME_MS = 50;

function now(): number {
  return typeof performance !== 'undefined' ? performance.now() : Date.now();
}

/** Resolves once the page has had a chance to paint. */
export function afterPaint(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(finish, NO_FRAME_MS);
    if (typeof requestAnimationFrame === 'function') {
      // The task queued from the frame's callback runs after that frame was painted.
      requestAnimationFrame(() => setTimeout(finish, 0));
    }
  });
}

export interface Slice {
  /** Whether this frame's share of work is used up. */
  due(): boolean;
  /** Waits for a painted frame and starts a new share. */
  pause(): Promise<void>;
}

export function frameSlices(budgetMs = FRAME_BUDGET_MS): Slice {
  let start = now();
  return {
    due: () => now() - start >= budgetMs,
    pause: async () => {
      await afterPaint();
      start = now();
    },
  };
}
