// The account screen: the chosen line's playlist, what the provider's panel says about an Xtream
// account (state, expiry, connections) and the device's identity.

import { useEffect, useState } from 'react';
import type { Line } from '../../core/device';
import { fetchAccountInfo, type AccountInfo } from '../../core/xtream';
import { useLocalisation } from '../../i18n';
import type { ScreenProps } from '../routes';
import { DeviceRows, playlistName } from '../settings/DeviceRows';
import { Heading, InfoRow } from '../settings/rows';
import { Spinner } from '../Spinner';
import { useBackHandler } from '../useBackHandler';
import { useRestoreFocus } from '../useRestoreFocus';
import { expiryText, expiryView } from './expiry';
import '../../styles/settings.css';

type AccountLoad = { status: 'loading' } | { status: 'failed' } | { status: 'ready'; info: AccountInfo };

export function AccountScreen({ device, goHome }: ScreenProps) {
  const { t } = useLocalisation();
  useBackHandler(() => {
    goHome();
    return true;
  });
  useRestoreFocus(60);

  return (
    <div className="safe st st--account" data-screen="account">
      <header className="st__top">
        <button type="button" className="btn st__back" data-sn="" data-sn-id="acc-back" tabIndex={0} onClick={goHome}>
          {'‹ '}
          {t('back')}
        </button>
        <h1 className="st__title">{t('tile_account')}</h1>
      </header>
      <div className="st__content st__content--column" data-sn-panou="continut">
        <Heading>{t('label_playlist')}</Heading>
        <InfoRow focusable id="acc-playlist" field="playlist" label={t('label_playlist')} value={playlistName(device, t('my_playlist'))} />
        {device.line ? <LineRows line={device.line} /> : null}
        <DeviceRows device={device} prefix="acc" />
      </div>
    </div>
  );
}

function LineRows({ line }: { line: Line }) {
  const { t } = useLocalisation();
  if (line.kind !== 'xc') return <InfoRow focusable id="acc-status" field="status" label={t('label_status')} value={t('m3u_no_account')} />;
  return <PanelAccount line={line} />;
}

function PanelAccount({ line }: { line: Extract<Line, { kind: 'xc' }> }) {
  const { t, locale } = useLocalisation();
  const [load, setLoad] = useState<AccountLoad>({ status: 'loading' });
  const s = line.session;

  useEffect(() => {
    let current = true;
    setLoad({ status: 'loading' });
    fetchAccountInfo(s).then(
      (info) => {
        if (current) setLoad({ status: 'ready', info });
      },
      (err: unknown) => {
        console.warn('[account] the panel did not answer', err instanceof Error ? err.message : err);
        if (current) setLoad({ status: 'failed' });
      },
    );
    return () => {
      current = false;
    };
    // The session object is rebuilt with every device state; the account it names is what counts.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the account’s fields, not the session object, decide a reload (see above)
  }, [s.baseUrl, s.username, s.password, s.token]);

  if (load.status === 'loading') {
    return (
      <div className="st-row st-row--info st-loading" data-field="loading">
        <Spinner />
      </div>
    );
  }
  if (load.status === 'failed') {
    return <InfoRow focusable id="acc-status" field="status" label={t('label_status')} value={t('line_info_failed')} danger />;
  }
  const { info } = load;
  const expiry = expiryView(info.expDate, Date.now(), locale);
  return (
    <>
      {info.status ? (
        <InfoRow focusable id="acc-line-status" field="line-status" label={t('label_line_status')} value={info.status} />
      ) : null}
      {expiry ? (
        <InfoRow
          focusable
          id="acc-expires"
          field="expires"
          label={t('label_expires')}
          value={expiryText(expiry, t)}
          danger={expiry.kind === 'date' && expiry.danger}
        />
      ) : null}
      <InfoRow
        focusable
        id="acc-connections"
        field="connections"
        label={t('label_connections')}
        value={String(info.activeCons) + (info.maxConnections !== undefined ? ' / ' + info.maxConnections : '')}
      />
    </>
  );
}
