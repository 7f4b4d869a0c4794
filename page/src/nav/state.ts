// The navigator's page-global state. One record, so that tests can start from a clean slate and
// so that every small function below reads the same stacks.

export type BackHandler = () => boolean;

export interface BackEntry {
  handler: BackHandler;
}

export interface LongPress {
  el: Element;
  start: number;
  timer: ReturnType<typeof setTimeout>;
  sent: boolean;
}

export interface NavState {
  backStack: BackEntry[];
  trapStack: Element[];
  clickHistory: string[];
  /** Time of the last Back a handler consumed; 0 when cleared. */
  backAt: number;
  panelMemory: WeakMap<Element, Element>;
  longPress: LongPress | null;
  lastKeyAt: number;
  glowPhase: number;
  /** What Escape does when no handler took it (the shell hands in its exit). */
  exitApp: () => void;
}

function fresh(): NavState {
  return {
    backStack: [],
    trapStack: [],
    clickHistory: [],
    backAt: 0,
    panelMemory: new WeakMap(),
    longPress: null,
    lastKeyAt: -Infinity,
    glowPhase: 0,
    exitApp: () => {},
  };
}

export const nav: NavState = fresh();

/** Clears every stack and timer; used between tests and never by the page itself. */
export function resetNavState(): void {
  if (nav.longPress) clearTimeout(nav.longPress.timer);
  Object.assign(nav, fresh());
}

// Date.now rather than performance.now: the intervals here (500 ms, 1 s, 2 s) are coarse, and fake
// timers in tests drive Date.now.
export const now = (): number => Date.now();

export const CLICK_HISTORY_MAX = 30;
export const BACK_RESTORE_WINDOW_MS = 2000;
export const LONG_PRESS_MS = 500;
export const HOVER_SUPPRESS_MS = 1000;
export const GLOW_PHASES = 6;
