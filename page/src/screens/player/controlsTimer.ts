// The player's controls (VOD bar or live band) show on every start, key and mouse move, and hide
// after a quiet spell, longer for live TV where the band carries the programme.

export const LIVE_CONTROLS_MS = 6000;
export const VOD_CONTROLS_MS = 4000;

export function controlsHideDelay(live: boolean): number {
  return live ? LIVE_CONTROLS_MS : VOD_CONTROLS_MS;
}

export interface ControlsTimer {
  /** Shows the controls and restarts the quiet spell. */
  poke(): void;
  dispose(): void;
}

/** `canHide` is asked when the spell ends: a paused item or an open menu keeps the controls. */
export function createControlsTimer(opts: { live(): boolean; canHide(): boolean; show(): void; hide(): void }): ControlsTimer {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const cancel = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  return {
    poke() {
      opts.show();
      cancel();
      timer = setTimeout(() => {
        timer = null;
        if (opts.canHide()) opts.hide();
      }, controlsHideDelay(opts.live()));
    },
    dispose: cancel,
  };
}
