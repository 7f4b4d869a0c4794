// The OSD window's page (`osd=1`): a transparent document showing the mirror of the player's
// overlay layer over mpv's picture.

import { useEffect, useRef } from 'react';
import { appNative, swallow } from '../../platform/bridge';
import { installFocusRules } from './focusRules';
import { OsdMirror, readMirrorMessage } from './mirror';
import { ShapeReporter } from './shape';
import '../../styles/osd.css';

function send(name: string, payload: unknown): void {
  const a = appNative();
  if (!a || typeof a.send !== 'function') return;
  try {
    swallow(a.send(name, payload));
  } catch {
    // Input that cannot be sent is lost; the next click tries again.
  }
}

export function OsdPage() {
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const container = box.current;
    if (!container) return;
    installFocusRules();
    // Style sheets that finish loading after the first render bring their focus rules late.
    const again = () => installFocusRules();
    window.addEventListener('load', again);

    const mirror = new OsdMirror(container, { send });
    // The boxes the mirror paints, for screens that draw no transparency; the first (empty) set
    // goes out at once, so the window never covers the picture before its first snapshot.
    const shape = new ShapeReporter(() => mirror.current, window, container);
    shape.changed();
    const a = appNative();
    let off: () => void = () => {};
    if (a && typeof a.on === 'function') {
      try {
        const o = a.on('osd-oglinda', (payload) => {
          const msg = readMirrorMessage(payload);
          if (!msg) return;
          try {
            mirror.show(msg);
          } catch {
            // A snapshot that cannot be shown leaves the previous one; the next one replaces it.
          }
          shape.changed();
        });
        if (typeof o === 'function') off = o;
      } catch {
        // Without the bus the window stays empty.
      }
    }
    return () => {
      window.removeEventListener('load', again);
      off();
      shape.dispose();
      mirror.dispose();
    };
  }, []);

  return <div ref={box} className="osd-mirror" data-kind="osd" />;
}
