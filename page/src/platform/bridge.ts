// Typed access to the objects the desktop host's bridge script defines before the page runs.
// On television platforms and in a plain browser they are absent, so every accessor may return
// undefined and every caller must cope with that.

/** The application shell object (`window.appNative`). Only the members the data layer uses are typed strictly. */
export interface AppNative {
  available?: unknown;
  isControls?: boolean;
  isOsd?: boolean;
  log?: (m: unknown) => unknown;
  setAllowedHost?: (h: string) => unknown;
  send?: (name: string, payload?: unknown) => unknown;
  on?: (name: string, cb: (payload: unknown) => void) => () => void;
  [member: string]: unknown;
}

/** The native playback object (`window.mpvNative`). */
export interface MpvNative {
  available?: unknown;
  [member: string]: unknown;
}

export function appNative(): AppNative | undefined {
  const w = globalThis as unknown as { appNative?: AppNative };
  const a = w.appNative;
  return a && typeof a === 'object' ? a : undefined;
}

export function mpvNative(): MpvNative | undefined {
  const w = globalThis as unknown as { mpvNative?: MpvNative };
  const m = w.mpvNative;
  return m && typeof m === 'object' ? m : undefined;
}

/** Bridge calls return promises; a rejected one must not surface as an unhandled rejection. */
export function swallow(result: unknown): void {
  if (result && typeof (result as Promise<unknown>).then === 'function') {
    (result as Promise<unknown>).then(undefined, () => undefined);
  }
}
