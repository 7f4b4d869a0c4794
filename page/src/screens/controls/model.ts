// The controls bar's logic apart from its drawing: reading the player's state from the bus, the
// time text and the hide timer that keeps the bar window up while the user is active.

import type { PlayerStatePayload } from '../player/bus';

export type BarState = Required<Pick<PlayerStatePayload, 'active' | 'live' | 'title'>> &
  Pick<PlayerStatePayload, 'subtitle' | 'favorite' | 'hasPrev' | 'hasNext'> & { position: number; duration: number };

export const INACTIVE: Readonly<BarState> = Object.freeze({ active: false, live: false, title: '', position: 0, duration: 0 });

/** The bar hides this long after the last activity. */
export const HIDE_AFTER_MS = 4000;

function seconds(v: unknown): number {
  return typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0;
}

function optBool(v: unknown): boolean | undefined {
  return typeof v === 'boolean' ? v : undefined;
}

/** Reads a "player-state" payload; anything malformed counts as an inactive player. */
export function readPlayerState(payload: unknown): BarState {
  if (!payload || typeof payload !== 'object') return { ...INACTIVE };
  const p = payload as Record<string, unknown>;
  if (p.active !== true) return { ...INACTIVE };
  const s: BarState = {
    active: true,
    live: p.live === true,
    title: typeof p.title === 'string' ? p.title : '',
    position: seconds(p.position),
    duration: seconds(p.duration),
  };
  if (typeof p.subtitle === 'string' && p.subtitle !== '') s.subtitle = p.subtitle;
  const favorite = optBool(p.favorite);
  if (favorite !== undefined) s.favorite = favorite;
  const hasPrev = optBool(p.hasPrev);
  if (hasPrev !== undefined) s.hasPrev = hasPrev;
  const hasNext = optBool(p.hasNext);
  if (hasNext !== undefined) s.hasNext = hasNext;
  return s;
}

/** "H:MM:SS" when there are hours, else "M:SS" with the minutes unpadded. */
export function barTime(totalSeconds: number): string {
  const total = Number.isFinite(totalSeconds) && totalSeconds > 0 ? Math.floor(totalSeconds) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const ss = String(s).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

/** The fraction of the seek line at `clientX`, within 0 and 1. */
export function seekFraction(clientX: number, left: number, width: number): number {
  if (!(width > 0)) return 0;
  const f = (clientX - left) / width;
  return f < 0 ? 0 : f > 1 ? 1 : f;
}

export interface BarWindow {
  show(on: boolean): void;
}

/**
 * Shows the bar window on activity while the player is active and hides it `HIDE_AFTER_MS` after
 * the last one; an inactive player hides it at once.
 */
export class BarVisibility {
  private active = false;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly win: BarWindow) {}

  setActive(active: boolean): void {
    this.active = active;
    if (!active) {
      this.cancel();
      this.win.show(false);
    }
  }

  activity(): void {
    if (!this.active) return;
    this.win.show(true);
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.win.show(false);
    }, HIDE_AFTER_MS);
  }

  private cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  dispose(): void {
    this.cancel();
  }
}
