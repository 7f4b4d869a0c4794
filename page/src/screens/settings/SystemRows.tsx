import { useEffect, useRef, useState } from 'react';
import { APP_VERSION } from '../../core/net';
import { t as translateNow, useLocalisation } from '../../i18n';
import { host } from '../../platform/hostPort';
import { showToast } from '../toasts';
import { canCheckForUpdate, checkForUpdate, type UpdateOffer } from '../update/update';
import { dohText, nextDohProvider, questionForm, readDohInfo, type DohInfo } from './model';
import { ActionRow } from './rows';

/** The name of the secure-DNS setting: a technical term shown as it stands in every language. */
export const DOH_LABEL = 'DNS over HTTPS';

function useShown() {
  const shown = useRef(true);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );
  return shown;
}

/**
 * The resolver the host asks for panel names: the provider in force, and Enter moves to the next
 * one (then off, then the first again). Only the desktop host has this choice; elsewhere the row
 * is absent.
 */
export function DohRow() {
  const { t } = useLocalisation();
  const offered = host().has('dohSettings');
  const [info, setInfo] = useState<DohInfo | null>(null);
  const busy = useRef(false);
  const shown = useShown();

  // Without an answer the row stays away: there is nothing true to show.
  const read = () =>
    host()
      .dohInfo()
      .then(
        (raw) => {
          if (shown.current) setInfo(readDohInfo(raw));
        },
        () => undefined,
      );

  useEffect(() => {
    if (offered) void read();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read() uses a ref and a setter only; it runs when the row is offered
  }, [offered]);

  if (!offered || !info) return null;

  const cycle = async () => {
    if (busy.current) return;
    busy.current = true;
    const wanted = nextDohProvider(info);
    const now = await host()
      .dohSet(wanted)
      .catch(() => null);
    busy.current = false;
    if (!shown.current) return;
    if (typeof now !== 'number') {
      // The host did not answer: show what is really in force rather than the wish.
      await read();
      return;
    }
    const next = { ...info, provider: now };
    setInfo(next);
    showToast(DOH_LABEL + ': ' + dohText(next, translateNow), 'success');
  };

  return <ActionRow id="st-doh" label={DOH_LABEL} value={dohText(info, t)} onChoose={() => void cycle()} />;
}

/**
 * The application's version; where the host has an updater, choosing it asks for a newer release:
 * "up to date" when there is none, the update prompt when one is offered.
 */
export function VersionCheckRow({ onOffer }: { onOffer(offer: UpdateOffer): void }) {
  const { t, lang } = useLocalisation();
  const [checking, setChecking] = useState(false);
  const shown = useShown();
  if (!canCheckForUpdate()) return null;

  const check = async () => {
    if (checking) return;
    setChecking(true);
    const r = await checkForUpdate();
    if (!shown.current) return;
    setChecking(false);
    if (r.kind === 'offer') onOffer(r.offer);
    else if (r.kind === 'none') showToast(translateNow('up_to_date'), 'success');
    else {
      console.error('[update] check failed', r.error);
      showToast(translateNow('cannot_reach_server'), 'error');
    }
  };

  return (
    <ActionRow
      id="st-update-check"
      label={questionForm(t('update_title', { v: '' }), lang)}
      value={checking ? '…' : 'v' + APP_VERSION}
      onChoose={() => void check()}
    />
  );
}
