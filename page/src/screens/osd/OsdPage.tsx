// The OSD window's page (`osd=1`): a transparent document showing the mirror of the player's
// overlay layer over mpv's picture.

import { useEffect, useRef } from 'react';
import { host } from '../../platform/hostPort';
import { installFocusRules } from './focusRules';
import { OsdMirror, readMirrorMessage } from './mirror';
import { ShapeReporter } from './shape';
import '../../styles/osd.css';

/** Input that cannot be sent is lost; the next click tries again. */
function send(name: string, payload: unknown): void {
  host().send(name as 'osd-intrare', payload as object);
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
    // Without the bus the window stays empty.
    const off = host().on('osd-oglinda', (payload) => {
      const msg = readMirrorMessage(payload);
      if (!msg) return;
      try {
        mirror.show(msg);
      } catch {
        // A snapshot that cannot be shown leaves the previous one; the next one replaces it.
      }
      shape.changed();
    });
    return () => {
      window.removeEventListener('load', again);
      off();
      shape.dispose();
      mirror.dispose();
    };
  }, []);

  return <div ref={box} className="osd-mirror" data-kind="osd" />;
}
