// F11 and Escape for the desktop host's full screen. This listener goes onto the window before
// the focus navigator's, so that an Escape which only leaves full screen never reaches the
// navigator, where it would count as Back or even exit the application. With a dialog open the
// user is answering that dialog, so Escape is left to it.

import { host } from '../platform/hostPort';

export function installFullscreenKeys(win: Window = window): () => void {
  const port = host();
  if (!port.has('fullscreen')) return () => {};
  let fullscreen = false;

  // A failed answer leaves the last known state: Escape then goes on to the navigator as usual.
  const refresh = () =>
    port.isFullscreen().then(
      (v) => {
        fullscreen = v === true;
      },
      () => undefined,
    );
  const toggle = () =>
    port.toggleFullscreen().then(
      (v) => {
        if (typeof v === 'boolean') fullscreen = v;
      },
      () => undefined,
    );

  const onKey = (e: KeyboardEvent) => {
    if (e.key === 'F11') {
      e.preventDefault();
      void toggle();
      return;
    }
    if (e.key === 'Escape' && fullscreen && !win.document.querySelector('[role="dialog"]')) {
      e.preventDefault();
      e.stopImmediatePropagation();
      fullscreen = false;
      void toggle();
    }
  };
  const onResize = () => void refresh();

  void refresh();
  win.addEventListener('keydown', onKey, true);
  win.addEventListener('resize', onResize);
  return () => {
    win.removeEventListener('keydown', onKey, true);
    win.removeEventListener('resize', onResize);
  };
}
