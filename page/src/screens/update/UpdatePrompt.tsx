import { useEffect, useRef, useState } from 'react';
import { t as translateNow, useLocalisation } from '../../i18n';
import { pushFocusTrap, restoreFocus } from '../../nav';
import { showToast } from '../toasts';
import { useBackHandler } from '../useBackHandler';
import { checkForUpdate, installUpdate, type UpdateOffer } from './update';
import '../../styles/settings.css';

/**
 * The offer of a newer release over the whole window. "Later" closes it; "Update now" has the host
 * download and install the release while a bar shows the progress. A failed installation brings the
 * buttons back with an error notice; a successful one is finished by the host, which restarts.
 */
export function UpdatePrompt({ offer, onClose }: { offer: UpdateOffer; onClose(): void }) {
  const { t } = useLocalisation();
  const layer = useRef<HTMLDivElement>(null);
  const alive = useRef(true);
  const running = useRef(false);
  const [installing, setInstalling] = useState(false);
  const [percent, setPercent] = useState(0);
  /** The version installed when the host could not start it: the prompt asks for a restart. */
  const [installedVersion, setInstalledVersion] = useState<string | null>(null);

  useEffect(() => {
    alive.current = true;
    const release = pushFocusTrap(layer.current);
    // "Update now" takes the focus even right after a Back, when the navigator would otherwise
    // return to whichever button of an earlier showing was pressed last.
    const timer = setTimeout(() => {
      const box = layer.current;
      const first = box?.querySelector<HTMLElement>('[data-sn-autofocus]');
      if (box && first && !box.contains(document.activeElement)) first.focus({ preventScroll: true });
      else restoreFocus();
    }, 30);
    return () => {
      alive.current = false;
      clearTimeout(timer);
      release();
      // The prompt may have opened before the screen under it had focused anything.
      setTimeout(restoreFocus, 30);
    };
  }, []);

  // While the download runs Back does nothing: the prompt cannot be left half way.
  useBackHandler(() => {
    if (!running.current) onClose();
    return true;
  });

  const install = () => {
    if (running.current) return;
    running.current = true;
    setInstalling(true);
    setPercent(0);
    installUpdate((p) => {
      if (alive.current && running.current) setPercent(p);
    }).then(
      (outcome) => {
        // Normally the host replaces the application and ends this process; until then the bar
        // stays. When it could not start the new version, the prompt says what to do instead.
        if (outcome.kind !== 'restart-needed' || !alive.current) return;
        running.current = false;
        setInstalling(false);
        setInstalledVersion(outcome.version);
        setTimeout(() => layer.current?.querySelector<HTMLElement>('[data-sn-id="update-close"]')?.focus({ preventScroll: true }), 30);
      },
      (err: unknown) => {
        running.current = false;
        console.error('[update] installation failed', err);
        if (!alive.current) return;
        setInstalling(false);
        showToast(translateNow('update_failed'), 'error');
        setTimeout(restoreFocus, 30);
      },
    );
  };

  return (
    <div className="overlay overlay--update" ref={layer} data-update-prompt="">
      <div className="dialog update" role="dialog" aria-modal="true" aria-labelledby="update-title">
        <h2 className="dialog__title" id="update-title">
          {t('update_title', { v: 'v' + offer.version })}
        </h2>
        {offer.notes.trim() !== '' ? <p className="update__notes">{offer.notes}</p> : null}
        {installedVersion !== null ? (
          <>
            <p className="update__notes" role="status">
              {t('update_installed_restart', { v: 'v' + installedVersion })}
            </p>
            <div className="dialog__actions">
              <button className="btn btn--primary" data-sn="" data-sn-id="update-close" tabIndex={0} onClick={onClose}>
                {t('update_later')}
              </button>
            </div>
          </>
        ) : installing ? (
          <div className="update__progress">
            <div className="update__bar" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
              <span className="update__fill" style={{ width: percent + '%' }} />
            </div>
            <span className="update__text" role="status">
              {t('update_downloading')} {percent}%
            </span>
          </div>
        ) : (
          <div className="dialog__actions">
            <button className="btn" data-sn="" data-sn-id="update-later" tabIndex={0} onClick={onClose}>
              {t('update_later')}
            </button>
            <button className="btn btn--primary" data-sn="" data-sn-autofocus="" data-sn-id="update-now" tabIndex={0} onClick={install}>
              {t('update_now')}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

/**
 * Asks the host once, when the calling screen appears, whether an update is offered. No answer or
 * a failure shows nothing. `dismiss` hides the offer until the screen appears again.
 */
export function useUpdateOffer(): { offer: UpdateOffer | null; dismiss(): void } {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  useEffect(() => {
    let current = true;
    void checkForUpdate().then((r) => {
      if (current && r.kind === 'offer') setOffer(r.offer);
    });
    return () => {
      current = false;
    };
  }, []);
  return { offer, dismiss: () => setOffer(null) };
}
