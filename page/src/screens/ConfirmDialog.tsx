import { useRef } from 'react';
import { useDialogTrap } from './useDialogTrap';

export interface ConfirmDialogProps {
  /** The title element's id and the two buttons' focus ids. */
  ids: { title: string; no: string; yes: string };
  title: string;
  noLabel: string;
  yesLabel: string;
  onNo(): void;
  onYes(): void;
}

/**
 * A question with two answers. The screen that shows it owns Back and closes it; while open it
 * traps focus, starting on "no" so that a stray Enter never does the irreversible thing.
 */
export function ConfirmDialog({ ids, title, noLabel, yesLabel, onNo, onYes }: ConfirmDialogProps) {
  const layer = useRef<HTMLDivElement>(null);
  useDialogTrap(layer);
  return (
    <div className="overlay" ref={layer}>
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby={ids.title}>
        <h2 className="dialog__title" id={ids.title}>
          {title}
        </h2>
        <div className="dialog__actions">
          <button className="btn" data-sn="" data-sn-autofocus="" data-sn-id={ids.no} tabIndex={0} onClick={onNo}>
            {noLabel}
          </button>
          <button className="btn" data-sn="" data-sn-id={ids.yes} tabIndex={0} onClick={onYes}>
            {yesLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
