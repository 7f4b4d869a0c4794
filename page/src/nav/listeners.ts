// The navigator's global listeners: one capture-phase key handler on the window, the Enter key-up
// that ends a press, and the pointer, focus and click listeners that keep the state current.

import { LONG_PRESS_EVENT, SN, SN_CHANNEL_ROW, SN_GLOW, SN_LONG, SN_OWN_LR } from './attrs';
import { focusElement, snapshot, identityOf, layerContains, navigableAncestor, panelOf, topLayer } from './dom';
import { isDirection, isTextEntry, keyAction } from './keys';
import { moveTarget } from './move';
import { recordClick, restoreFocus } from './restore';
import { GLOW_PHASES, HOVER_SUPPRESS_MS, LONG_PRESS_MS, nav, now } from './state';
import { dispatchBack } from './traps';

function sendLong(el: Element): void {
  el.dispatchEvent(new CustomEvent(LONG_PRESS_EVENT, { bubbles: true }));
}

function startPress(el: HTMLElement): void {
  const timer = setTimeout(() => {
    const p = nav.longPress;
    if (p && p.el === el && !p.sent) {
      p.sent = true;
      sendLong(el);
    }
  }, LONG_PRESS_MS);
  nav.longPress = { el, start: now(), timer, sent: false };
}

export function onKeyDown(e: KeyboardEvent): void {
  nav.lastKeyAt = now();
  const action = keyAction(e);
  if (action === 'unknown') return;

  const active = document.activeElement as HTMLElement | null;
  if (isTextEntry(active) && (action === 'back' || action === 'left' || action === 'right' || action === 'enter')) return;

  if (action === 'back' || action === 'exit') {
    e.preventDefault();
    if (!dispatchBack() && action === 'exit') nav.exitApp();
    return;
  }

  if (isDirection(action)) {
    if ((action === 'left' || action === 'right') && active?.hasAttribute(SN_OWN_LR)) return;
    const snap = snapshot();
    if (!snap.isCandidate(active)) {
      restoreFocus();
      e.preventDefault();
      return;
    }
    const target = moveTarget(active, action, snap);
    if (target) {
      focusElement(target);
      e.preventDefault();
    }
    return;
  }

  if (action === 'enter') {
    if (!active || !active.hasAttribute(SN)) return;
    const el = active;
    e.preventDefault();
    if (el.hasAttribute(SN_LONG)) {
      if (e.repeat || nav.longPress) return;
      startPress(el);
    } else {
      el.click();
    }
  }
}

export function onKeyUp(e: KeyboardEvent): void {
  const p = nav.longPress;
  if (!p || keyAction(e) !== 'enter') return;
  clearTimeout(p.timer);
  nav.longPress = null;
  e.preventDefault();
  if (!p.el.isConnected) return;
  const held = now() - p.start;
  if (p.sent) return;
  if (held < LONG_PRESS_MS) (p.el as HTMLElement).click();
  else sendLong(p.el);
}

function onMouseOver(e: MouseEvent): void {
  const el = navigableAncestor(e.target);
  if (!el) return;
  if (now() - nav.lastKeyAt < HOVER_SUPPRESS_MS) return;
  if (document.activeElement === el || el.hasAttribute(SN_CHANNEL_ROW)) return;
  if (!layerContains(topLayer(), el)) return;
  el.focus({ preventScroll: true });
}

function onFocusIn(e: FocusEvent): void {
  const el = navigableAncestor(e.target);
  if (!el || el !== e.target) return;
  nav.glowPhase = (nav.glowPhase % GLOW_PHASES) + 1;
  el.setAttribute(SN_GLOW, String(nav.glowPhase));
  const panel = panelOf(el);
  if (panel) nav.panelMemory.set(panel, el);
}

function onClick(e: MouseEvent): void {
  const el = navigableAncestor(e.target);
  if (el) recordClick(identityOf(el));
}

let installed: (() => void) | null = null;

/**
 * Installs the listeners once for the page's life. `exitApp` runs when Escape finds no back
 * handler that wants it. Returns the uninstaller (used by tests).
 */
export function installNavigator(opts: { exitApp?: () => void } = {}): () => void {
  if (opts.exitApp) nav.exitApp = opts.exitApp;
  if (installed) return installed;
  window.addEventListener('keydown', onKeyDown, true);
  window.addEventListener('keyup', onKeyUp, true);
  document.addEventListener('mouseover', onMouseOver, true);
  document.addEventListener('focusin', onFocusIn, true);
  document.addEventListener('click', onClick, true);
  installed = () => {
    window.removeEventListener('keydown', onKeyDown, true);
    window.removeEventListener('keyup', onKeyUp, true);
    document.removeEventListener('mouseover', onMouseOver, true);
    document.removeEventListener('focusin', onFocusIn, true);
    document.removeEventListener('click', onClick, true);
    installed = null;
  };
  return installed;
}
