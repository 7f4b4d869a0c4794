import { useRef } from 'react';
import { useLocalisation } from '../i18n';
import { host } from '../platform/hostPort';
import { useDialogTrap } from './useDialogTrap';

/**
 * The exit confirmation. The screen that shows it owns Back and toggles it open and closed; while
 * open it traps focus, starting on "No" so that a second stray Back or Enter never quits.
 */
export function ExitDialog({ onClose }: { onClose: () => void }) {
  const { t } = useLocalisation();
  const layer = useRef<HTMLDivElement>(null);
  useDialogTrap(layer);
  return (
    <div className="overlay" ref={layer}>
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby="exit-title">
        <h2 className="dialog__title" id="exit-title">
          {t('exit_title')}
        </h2>
        <div className="dialog__actions">
          <button className="btn" data-sn="" data-sn-autofocus="" data-sn-id="exit_no" tabIndex={0} onClick={onClose}>
            {t('exit_no')}
          </button>
          <button className="btn" data-sn="" data-sn-id="exit_yes" tabIndex={0} onClick={() => host().exit()}>
            {t('exit_yes')}
          </button>
        </div>
      </div>
    </div>
  );
}
