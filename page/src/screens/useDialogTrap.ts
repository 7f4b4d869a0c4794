import { useEffect, type RefObject } from 'react';
import { pushFocusTrap, restoreFocus } from '../nav';

/**
 * A modal dialog's focus: trapped in `layer` while it is shown, starting on its autofocus button
 * once the layer is laid out, and given back when it closes.
 */
export function useDialogTrap(layer: RefObject<HTMLElement>): void {
  useEffect(() => {
    const release = pushFocusTrap(layer.current);
    const timer = setTimeout(restoreFocus, 30);
    return () => {
      clearTimeout(timer);
      release();
    };
  }, [layer]);
}
