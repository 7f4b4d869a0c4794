import { useEffect, useRef } from 'react';
import { isDemoLine, onlyDemoLines, setAddListOpen, usePairingLink, type DeviceState, type Line } from '../core/device';
import { clearCatalogueCache } from '../core/xtream';
import { t as translateNow, useLocalisation } from '../i18n';
import { IdentityBlock, deviceIdentity } from './DeviceGate';
import { Icon } from './Icon';
import { groupPairCode } from './home/entries';
import { QrView } from './QrView';
import type { ScreenProps } from './routes';
import { showToast } from './toasts';
import { useBackHandler } from './useBackHandler';
import { useRestoreFocus } from './useRestoreFocus';
import '../styles/onboarding.css';

/** How long after a successful check the lines are looked at again before saying "not yet". */
export const CHECK_SETTLE_MS = 600;

const hasOwnLine = (lines: readonly Line[]): boolean => lines.some((l) => !isDemoLine(l));

/**
 * The screen's "check now" button: asks the service at once instead of waiting for the next poll.
 * `onlyDemoNow` is read after the settle delay, when the new lines have reached the screen;
 * `stillShown` keeps a closed screen from speaking.
 */
export async function checkForPlaylist(
  refresh: () => Promise<boolean>,
  onlyDemoNow: () => boolean,
  site: string,
  stillShown: () => boolean = () => true,
): Promise<void> {
  showToast(translateNow('ae_checking'), 'info');
  clearCatalogueCache();
  const ok = await refresh().catch(() => false);
  if (!stillShown()) return;
  if (!ok) {
    showToast(translateNow('cannot_reach_server'), 'error');
    return;
  }
  await new Promise((r) => setTimeout(r, CHECK_SETTLE_MS));
  if (stillShown() && onlyDemoNow()) showToast(translateNow('ae_not_yet', { site }), 'info');
}

/**
 * While shown: tells the device state to poll faster, and goes home by itself as soon as a list of
 * the user's own arrives, provided the device had only the demo list when the screen opened.
 */
export function useAddListWatch(device: DeviceState, goHome: () => void): void {
  const openedWithOnlyDemo = useRef(onlyDemoLines(device.lines));
  useEffect(() => {
    setAddListOpen(true);
    return () => setAddListOpen(false);
  }, []);
  useEffect(() => {
    if (openedWithOnlyDemo.current && hasOwnLine(device.lines)) goHome();
  }, [device.lines, goHome]);
}

export function AddList({ device, goHome }: ScreenProps) {
  const { t } = useLocalisation();
  const pairing = usePairingLink();
  useAddListWatch(device, goHome);
  useBackHandler(() => {
    goHome();
    return true;
  });
  useRestoreFocus(60);

  const latest = useRef(device);
  latest.current = device;
  const shown = useRef(true);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );

  const onlyDemo = onlyDemoLines(device.lines);
  const { mac, key } = deviceIdentity(device);
  const site = pairing.label;
  const check = () =>
    void checkForPlaylist(
      () => latest.current.refresh(),
      () => onlyDemoLines(latest.current.lines),
      site,
      () => shown.current,
    );

  return (
    <div className="safe addlist" data-screen="addlist">
      <button className="addlist__back" type="button" tabIndex={-1} onClick={goHome}>
        {'‹ '}
        {t('back')}
      </button>
      <div className="addlist__box">
        <div className="addlist__text">
          <span className="eyebrow">{t(onlyDemo ? 'ae_first_step' : 'add_more_label')}</span>
          <h1 className="addlist__title">{t('demo_title')}</h1>
          <p className="addlist__sub">{t(onlyDemo ? 'demo_sub' : 'add_more_sub')}</p>
          <ol className="steps">
            <li>
              <span className="steps__n mono">1</span>
              {t('demo_step1', { site })}
            </li>
            <li>
              <span className="steps__n mono">2</span>
              {t('demo_step2')}
            </li>
            <li>
              <span className="steps__n mono">3</span>
              {t('demo_step3')}
            </li>
          </ol>
          <IdentityBlock mac={mac} deviceKey={key} large />
          <button
            className="btn btn--primary addlist__check"
            data-sn=""
            data-sn-autofocus=""
            data-sn-id="demo_check"
            tabIndex={0}
            onClick={check}
          >
            <Icon name="refresh" size={30} />
            {t('demo_check')}
          </button>
        </div>
        <div className="addlist__pair">
          <QrView text={pairing.link} size={260} />
          <span className="site mono">{site}</span>
          {pairing.code ? (
            <span className="paircode mono" data-paircode={pairing.code.cod}>
              {groupPairCode(pairing.code.cod)}
            </span>
          ) : null}
        </div>
      </div>
    </div>
  );
}
