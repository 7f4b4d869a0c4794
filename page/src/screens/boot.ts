// The page's start-up before the first render: platform hooks, the global key listeners in the
// right order, and the build identifier for support.

import { APP_BUILD, APP_VERSION, BUILD_LABEL } from '../core/net';
import { initParental } from '../core/parental';
import { installNavigator } from '../nav';
import { installFullscreenKeys } from './fullscreenKeys';
import { installOsdMirror } from './osd/sender';
import { host } from '../platform/hostPort';
import type { WindowKind } from './windowKind';

let booted = false;

export function bootPage(kind: WindowKind): void {
  if (booted) return;
  booted = true;

  // LG relaunches a running app by event; it has to bring itself to the front.
  document.addEventListener('webOSRelaunch', () => {
    host().raise();
  });

  // Full-screen keys first: their Escape must be able to stop the navigator from seeing it.
  installFullscreenKeys();
  if (kind === 'main') {
    host().start();
    installNavigator({ exitApp: () => host().exit() });
    // On the desktop host the player's overlay layer is mirrored into the OSD window over mpv.
    installOsdMirror();
    // The parental record is read (and an old plain PIN migrated) before any screen asks for it.
    void initParental();
  }

  (window as unknown as { __BUILD__: string }).__BUILD__ = BUILD_LABEL;
  console.log('[orvenza] build', APP_VERSION, APP_BUILD);
}
