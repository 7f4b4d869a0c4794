// The player's side of the window bus: its state for the controls-bar window ("player-state") and
// the bar's commands ("player-cmd"). Every call is wrapped, so a page without the desktop host
// simply publishes nothing and hears nothing.

import { host } from '../../platform/hostPort';

export interface PlayerStatePayload {
  active: boolean;
  live: boolean;
  title: string;
  /** The stream is paused. */
  paused?: boolean;
  subtitle?: string;
  favorite?: boolean;
  hasPrev?: boolean;
  hasNext?: boolean;
  /** Seconds. */
  position?: number;
  /** Seconds; 0 when unknown or live. */
  duration?: number;
  /** The channel's logo or the film's poster as the provider gives it; the host keeps a local copy for the desktop. */
  art?: string;
}

export const INACTIVE_PLAYER_STATE: Readonly<PlayerStatePayload> = Object.freeze({ active: false, live: false, title: '' });

export type PlayerCmd = 'back' | 'prev' | 'next' | 'fav' | 'fullscreen';
const COMMANDS: readonly string[] = ['back', 'prev', 'next', 'fav', 'fullscreen'];

export interface LiveFlags {
  subtitle: string;
  favorite: boolean;
  hasPrev: boolean;
  hasNext: boolean;
}

/** The published state of an open player; position and duration in whole seconds. */
export function activeState(
  title: string,
  live: boolean,
  positionSec: number,
  durationSec: number,
  ctx?: LiveFlags,
  paused = false,
  art = '',
): PlayerStatePayload {
  const p: PlayerStatePayload = {
    active: true,
    live,
    title,
    paused,
    position: Math.max(0, Math.floor(positionSec || 0)),
    duration: Math.max(0, Math.floor(durationSec || 0)),
  };
  if (art) p.art = art;
  if (ctx) {
    p.subtitle = ctx.subtitle;
    p.favorite = ctx.favorite;
    p.hasPrev = ctx.hasPrev;
    p.hasNext = ctx.hasNext;
  }
  return p;
}

/** Sends "player-state" only when it differs from the last one this publisher sent. */
export function createStatePublisher(): { publish(p: PlayerStatePayload): void } {
  let last = '';
  return {
    publish(p) {
      const key = JSON.stringify(p);
      if (key === last) return;
      last = key;
      // The bar is a convenience; a failed send changes nothing in the main window.
      host().send('player-state', p);
    },
  };
}

/** Listens to the bar's commands; unknown actions are dropped. */
export function onPlayerCmd(cb: (action: PlayerCmd) => void): () => void {
  return host().on('player-cmd', (payload) => {
    const action = payload && typeof payload === 'object' ? (payload as { action?: unknown }).action : undefined;
    if (typeof action === 'string' && COMMANDS.includes(action)) cb(action as PlayerCmd);
  });
}
