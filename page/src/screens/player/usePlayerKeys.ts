// The player's key listener: each key becomes an intent (`playerKeyIntent`) from what the player
// shows at that moment, and the intent is carried out on the session or the screen.

import { useEffect, type RefObject } from 'react';
import { keyAction, SN, type KeyAction } from '../../nav';
import { host } from '../../platform/hostPort';
import { useLatest } from '../useLatest';
import { digitOfKey } from './digitZap';
import { mediaControlIntent, playerKeyIntent, type KeyContext, type KeyIntent, type MediaControlInput } from './keyIntent';
import { countdownSeconds } from './queueRules';
import type { PlaybackSession } from './session';

/** What the screen shows and does; read when a key arrives. */
export interface KeyScreen {
  picker: boolean;
  menuOpen: boolean;
  stripOpen: boolean;
  controls: boolean;
  /** Shows the controls and restarts their quiet spell. */
  poke(): void;
  leave(): void;
  pressDigit(digit: string): void;
  toggleInfo(): void;
  openMenu(): void;
  closeMenu(): void;
  openStrip(): void;
  openPicker(type: 'AUDIO' | 'TEXT'): void;
  canRecord: boolean;
  toggleRecord(): void;
}

function perform(intent: KeyIntent, session: PlaybackSession, ui: KeyScreen): void {
  switch (intent.kind) {
    case 'leave':
      return ui.leave();
    case 'digit':
      return ui.pressDigit(intent.digit);
    case 'toggleInfo':
      return ui.toggleInfo();
    case 'openMenu':
      return ui.openMenu();
    case 'closeMenu':
      return ui.closeMenu();
    case 'openStrip':
      return ui.openStrip();
    case 'picker':
      return ui.openPicker(intent.type);
    case 'togglePause':
      return session.togglePause();
    case 'play':
      return session.setPaused(false);
    case 'pause':
      return session.setPaused(true);
    case 'seekBy':
      return session.seekBy(intent.seconds);
    case 'seekTo':
      return session.seekTo(intent.seconds);
    case 'next':
      return session.stepNext();
    case 'previous':
      return session.stepBack();
    case 'liveStep':
      return session.liveStep(intent.delta);
    case 'toggleRecord':
      return ui.toggleRecord();
    case 'none':
    case 'swallow':
      return;
  }
}

function keyContext(e: KeyboardEvent | null, session: PlaybackSession, ui: KeyScreen, layer: HTMLElement | null): KeyContext {
  const action: KeyAction = e ? keyAction(e) : 'unknown';
  const p = session.readPos();
  const s = session.getState();
  const active = document.activeElement;
  return {
    live: session.live,
    hasQueue: session.hasQueue,
    picker: ui.picker,
    menuOpen: ui.menuOpen,
    stripOpen: ui.stripOpen,
    controls: ui.controls,
    countdown:
      countdownSeconds({
        hasQueue: session.hasQueue,
        dismissed: s.dismissed,
        hasNext: s.index + 1 < s.queue.length,
        positionSec: p.position,
        durationSec: p.duration,
      }) !== null,
    hasDuration: p.duration > 0,
    onLayerButton: active instanceof HTMLElement && active.hasAttribute(SN) && !!layer?.contains(active),
    digit: e && action === 'unknown' ? digitOfKey(e) : null,
    canRecord: ui.canRecord,
  };
}

export function usePlayerKeys(session: PlaybackSession, ui: KeyScreen, layerRef: RefObject<HTMLElement>): void {
  const latest = useLatest(ui);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // Enter the focus navigator already gave to a button is not the player's, even when that
      // button closed its dialog and took the focus with it.
      if (e.defaultPrevented && keyAction(e) === 'enter') return;
      const screen = latest.current;
      const intent = playerKeyIntent(keyAction(e), keyContext(e, session, screen, layerRef.current));
      // Any key shows the controls, including those the focus navigator or a dialog handles.
      if (intent.kind !== 'leave') screen.poke();
      if (intent.kind === 'none') return;
      e.preventDefault();
      perform(intent, session, screen);
    };
    // The desktop's media controls take the keys' path.
    const offMedia = host().onMediaControl((payload) => {
      const control = payload && typeof payload === 'object' ? (payload as MediaControlInput) : null;
      if (!control || typeof control.action !== 'string') return;
      const screen = latest.current;
      const intent = mediaControlIntent(control, keyContext(null, session, screen, layerRef.current));
      if (intent.kind === 'none' || intent.kind === 'swallow') return;
      if (intent.kind !== 'leave') screen.poke();
      perform(intent, session, screen);
    });
    window.addEventListener('keydown', onKey, true);
    return () => {
      offMedia();
      window.removeEventListener('keydown', onKey, true);
    };
  }, [session, latest, layerRef]);
}
