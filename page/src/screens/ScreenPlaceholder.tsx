import { useState } from 'react';
import { useLocalisation } from '../i18n';
import { ExitDialog } from './ExitDialog';
import { SCREEN_IDS, type ScreenId, type ScreenProps } from './routes';
import { useBackHandler } from './useBackHandler';
import { useRestoreFocus } from './useRestoreFocus';

/**
 * Stand-in for a route whose screen does not exist yet. Deliberately bare: the route id and a way
 * back (or, on the home route, a way to every other route and the exit dialog on Back).
 */
export function ScreenPlaceholder({ id, ...props }: ScreenProps & { id: ScreenId }) {
  const { t } = useLocalisation();
  const [exitOpen, setExitOpen] = useState(false);
  const home = id === 'home';
  useBackHandler(() => {
    if (home) setExitOpen((open) => !open);
    else props.goHome();
    return true;
  });
  useRestoreFocus(40, [id]);

  return (
    <div className="safe" data-screen={id}>
      <div className="placeholder">
        <span className="placeholder__id">{id}</span>
        <div className="placeholder__routes">
          {home ? (
            SCREEN_IDS.filter((s) => s !== 'home').map((s) => (
              <button key={s} className="btn mono" data-sn="" data-sn-id={`route-${s}`} tabIndex={0} onClick={() => props.open(s)}>
                {s}
              </button>
            ))
          ) : (
            <button className="btn" data-sn="" data-sn-autofocus="" tabIndex={0} onClick={props.goHome}>
              {t('back')}
            </button>
          )}
        </div>
      </div>
      {exitOpen ? <ExitDialog onClose={() => setExitOpen(false)} /> : null}
    </div>
  );
}
