import { useState } from 'react';
import { deviceKey, deviceMac, usePairingLink } from '../core/device';
import { useLocalisation } from '../i18n';
import { AppName } from './AppName';
import { ExitDialog } from './ExitDialog';
import { Disclaimer, QrView } from './QrView';
import type { GateProps } from './routes';
import { Spinner } from './Spinner';
import { useBackHandler } from './useBackHandler';
import { useRestoreFocus } from './useRestoreFocus';
import '../styles/onboarding.css';

/** MAC and key as the service knows them, else as this device generated them. */
export function deviceIdentity(device: GateProps['device']): { mac: string; key: string } {
  return {
    mac: (device.status?.mac || deviceMac()).toUpperCase(),
    key: device.status?.device_key || deviceKey(),
  };
}

export function IdentityBlock({ mac, deviceKey: key, large = false }: { mac: string; deviceKey: string; large?: boolean }) {
  return (
    <dl className={large ? 'ident ident--large' : 'ident'}>
      <div className="ident__row">
        <dt>MAC</dt>
        <dd className="mono" data-ident="mac">
          {mac}
        </dd>
      </div>
      <div className="ident__row">
        <dt>KEY</dt>
        <dd className="mono" data-ident="key">
          {key}
        </dd>
      </div>
    </dl>
  );
}

/** What the user sees until the device has a line: registering, the error with Retry, or how to add one. */
export function DeviceGate({ device }: GateProps) {
  const { t } = useLocalisation();
  const [exitOpen, setExitOpen] = useState(false);
  useBackHandler(() => {
    setExitOpen((open) => !open);
    return true;
  });
  useRestoreFocus(60, [device.phase]);
  const { mac, key } = deviceIdentity(device);

  return (
    <div className="safe gate" data-screen="gate" data-phase={device.phase}>
      <div className="gate__card">
        <h1 className="gate__brand">
          <AppName />
        </h1>
        <IdentityBlock mac={mac} deviceKey={key} large />
        {device.phase === 'error' ? (
          <div className="gate__state" role="alert">
            <p className="gate__error">{t('cannot_reach_server')}</p>
            {device.error ? <p className="gate__detail">{device.error}</p> : null}
            <button
              className="btn btn--primary"
              data-sn=""
              data-sn-autofocus=""
              data-sn-id="gate_retry"
              tabIndex={0}
              onClick={device.reload}
            >
              {t('retry')}
            </button>
          </div>
        ) : device.phase === 'need_playlist' ? (
          <NeedPlaylist onRefresh={device.reload} />
        ) : (
          <div className="gate__state" role="status">
            <Spinner />
            <p className="gate__hint">{t('preparing')}</p>
          </div>
        )}
      </div>
      <Disclaimer />
      {exitOpen ? <ExitDialog onClose={() => setExitOpen(false)} /> : null}
    </div>
  );
}

function NeedPlaylist({ onRefresh }: { onRefresh: () => void }) {
  const { t } = useLocalisation();
  const pairing = usePairingLink();
  return (
    <div className="gate__state">
      <p className="gate__hint">{t('add_list_hint')}</p>
      <QrView text={pairing.link} size={200} />
      <span className="site mono">{pairing.label}</span>
      <span className="gate__waiting">
        <Spinner size={22} />
        {t('waiting_for_list')}
      </span>
      <button className="btn btn--primary" data-sn="" data-sn-autofocus="" data-sn-id="gate_refresh" tabIndex={0} onClick={onRefresh}>
        {t('added_refresh')}
      </button>
    </div>
  );
}
