// Automatic reloads after a network loss. An error on a steady connection is the stream's own
// fault and stays on screen; once the network has dropped and come back, the next few errors are
// most likely the tail of that loss, so the player retries them by itself.

export const ONLINE_RELOAD_MS = 1200;
export const ERROR_RELOAD_MS = 3000;
export const RETRY_BUDGET = 3;

export interface RetryState {
  /** Automatic retries left. */
  budget: number;
  /** Inside an offline episode (the offline layer shows). */
  offline: boolean;
  /** The network went away since the last return. */
  wentOffline: boolean;
}

export interface RetryStep {
  state: RetryState;
  /** Reload after this many milliseconds; absent for no reload. */
  reloadAfter?: number;
}

export function initialRetryState(online = true): RetryState {
  return { budget: 0, offline: !online, wentOffline: !online };
}

export function retryOnOffline(s: RetryState): RetryStep {
  return { state: { ...s, budget: 0, offline: true, wentOffline: true } };
}

/** `problemShown`: an error or a stall ("asteapta", "mort") is on screen. */
export function retryOnOnline(s: RetryState, problemShown: boolean): RetryStep {
  if (s.wentOffline || problemShown) {
    return { state: { budget: RETRY_BUDGET, offline: false, wentOffline: false }, reloadAfter: ONLINE_RELOAD_MS };
  }
  return { state: { ...s, offline: false } };
}

export function retryOnError(s: RetryState, online: boolean): RetryStep {
  if (!online || s.offline || s.budget <= 0) return { state: s };
  return { state: { ...s, budget: s.budget - 1 }, reloadAfter: ERROR_RELOAD_MS };
}

export interface AutoRetry {
  offline(): void;
  online(problemShown: boolean): void;
  error(): void;
  state(): RetryState;
  dispose(): void;
}

/** The rules above with their reload timer; one pending reload at a time, the latest wins. */
export function createAutoRetry(opts: { isOnline(): boolean; reload(): void }): AutoRetry {
  let state = initialRetryState(opts.isOnline());
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  const apply = (step: RetryStep) => {
    state = step.state;
    if (step.reloadAfter === undefined) return;
    cancel();
    timer = setTimeout(() => {
      timer = null;
      opts.reload();
    }, step.reloadAfter);
  };
  return {
    offline() {
      // A reload planned before the loss would only fail again.
      cancel();
      apply(retryOnOffline(state));
    },
    online: (problemShown) => apply(retryOnOnline(state, problemShown)),
    error: () => apply(retryOnError(state, opts.isOnline())),
    state: () => state,
    dispose: cancel,
  };
}
