import { useState } from 'react';
import { useLocalisation } from '../i18n';
import { ExitDialog } from './ExitDialog';
import type { GateProps } from './routes';
import { Spinner } from './Spinner';
import { useBackHandler } from './useBackHandler';
import { useRestoreFocus } from './useRestoreFocus';

/** Stand-in for the device gate: the phase, a spinner or the error with a retry, and exit on Back. */
export function GatePlaceholder({ device }: GateProps) {
  const { t } = useLocalisation();
  const [exitOpen, setExitOpen] = useState(false);
  useBackHandler(() => {
    setExitOpen((open) => !open);
    return true;
  });
  useRestoreFocus(40, [device.phase]);
  return (
    <div className="safe" data-screen="gate">
      <div className="placeholder">
        <span className="placeholder__id">gate · {device.phase}</span>
        {device.phase === 'error' ? (
          <>
            <span>{device.error}</span>
            <button className="btn" data-sn="" data-sn-autofocus="" tabIndex={0} onClick={device.reload}>
              {t('retry')}
            </button>
          </>
        ) : (
          <Spinner />
        )}
      </div>
      {exitOpen ? <ExitDialog onClose={() => setExitOpen(false)} /> : null}
    </div>
  );
}
