import { useState } from 'react';
import { setParentalEnabled, setParentalPin, useParental, verifyParentalPin } from '../../core/parental';
import { t as translateNow, useLocalisation } from '../../i18n';
import { restoreFocus } from '../../nav';
import { PinDialog } from '../pin';
import { showToast } from '../toasts';
import { ActionRow, Heading, Hint } from './rows';

/** Which PIN dialog is showing: switching off, or changing the PIN (before or after the old one). */
type PinStep = null | { kind: 'disable' } | { kind: 'change'; verified: boolean };

/** Focus goes back to the rows a moment after a PIN dialog closes. */
const refocusSoon = () => setTimeout(restoreFocus, 60);

export function ParentalSection() {
  const { t } = useLocalisation();
  const parental = useParental();
  const [step, setStep] = useState<PinStep>(null);

  const close = () => {
    setStep(null);
    refocusSoon();
  };

  const toggle = () => {
    if (parental.enabled) {
      setStep({ kind: 'disable' });
      return;
    }
    setParentalEnabled(true);
    showToast(translateNow('parental_control') + ': ' + translateNow('on'), 'success');
  };

  const storeNewPin = async (pin: string) => {
    close();
    try {
      await setParentalPin(pin);
    } catch (err) {
      // The old PIN stays in force; saying it changed would lock the user out.
      console.error('[settings] the new PIN could not be stored', err);
      return;
    }
    setParentalEnabled(true);
    showToast(translateNow('change_pin'), 'success');
  };

  let dialog = null;
  if (step?.kind === 'disable') {
    dialog = (
      <PinDialog
        key="disable"
        title={t('enter_pin')}
        verify={verifyParentalPin}
        onSuccess={() => {
          close();
          setParentalEnabled(false);
          showToast(translateNow('parental_control') + ': ' + translateNow('off'), 'info');
        }}
        onCancel={close}
      />
    );
  } else if (step?.kind === 'change' && !step.verified) {
    dialog = (
      <PinDialog
        key="change-old"
        title={t('enter_pin')}
        verify={verifyParentalPin}
        onSuccess={() => setStep({ kind: 'change', verified: true })}
        onCancel={close}
      />
    );
  } else if (step?.kind === 'change') {
    dialog = <PinDialog key="change-new" title={t('enter_new_pin')} onSuccess={(pin) => void storeNewPin(pin)} onCancel={close} />;
  }

  return (
    <>
      <Heading>{t('parental_control')}</Heading>
      <ActionRow
        id="st-parental"
        label={t('parental_control')}
        value={t(parental.enabled ? 'on' : 'off')}
        danger={!parental.enabled}
        onChoose={toggle}
      />
      <ActionRow id="st-change-pin" label={t('change_pin')} value="›" onChoose={() => setStep({ kind: 'change', verified: false })} />
      {parental.enabled && parental.isDefaultPin ? <Hint status>{t('pin_still_default')}</Hint> : null}
      {dialog}
    </>
  );
}
