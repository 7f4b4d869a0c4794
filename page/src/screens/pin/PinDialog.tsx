import { useEffect, useRef, useState } from 'react';
import { useLocalisation } from '../../i18n';
import { pushFocusTrap, restoreFocus } from '../../nav';
import { useBackHandler } from '../useBackHandler';
import { PinPad } from './PinPad';

// The PIN dialog: a full-window layer with the keypad. With a verifier, wrong PINs are counted
// and from the third one in a row entry is blocked for 2, 4, 8, 16 and then 30 seconds, counted
// down on screen. Counter and wait belong to this showing of the dialog only.

export { PinPad, type PinPadProps } from './PinPad';

export interface PinDialogProps {
  /** Already localised. */
  title: string;
  /** Checks an entered PIN (normally `verifyParentalPin`); without it any four digits succeed. */
  verify?: (pin: string) => Promise<boolean>;
  onSuccess(pin: string): void;
  /** Back and "✕" call it; without it the dialog stays until a PIN succeeds. */
  onCancel?: () => void;
}

/** Seconds of the wait after the given number of consecutive wrong PINs (0: no wait). */
export function pinWaitSeconds(wrongInARow: number): number {
  return wrongInARow < 3 ? 0 : Math.min(30, 2 ** (wrongInARow - 2));
}

export function PinDialog({ title, verify, onSuccess, onCancel }: PinDialogProps) {
  const { t } = useLocalisation();
  const layer = useRef<HTMLDivElement>(null);
  const wrong = useRef(0);
  const checking = useRef(false);
  const alive = useRef(true);
  const waitEnd = useRef(0);
  const ticker = useRef<ReturnType<typeof setInterval> | undefined>(undefined);
  const [showWrong, setShowWrong] = useState(false);
  const [waitLeft, setWaitLeft] = useState(0);

  const cancelRef = useRef(onCancel);
  cancelRef.current = onCancel;
  useBackHandler(() => {
    cancelRef.current?.();
    return true;
  });

  useEffect(() => {
    alive.current = true;
    const release = pushFocusTrap(layer.current);
    const timer = setTimeout(restoreFocus, 50);
    return () => {
      alive.current = false;
      clearTimeout(timer);
      clearInterval(ticker.current);
      release();
    };
  }, []);

  const stopWait = () => {
    clearInterval(ticker.current);
    ticker.current = undefined;
    waitEnd.current = 0;
    setWaitLeft(0);
  };

  const startWait = (seconds: number) => {
    clearInterval(ticker.current);
    waitEnd.current = Date.now() + seconds * 1000;
    setWaitLeft(seconds);
    ticker.current = setInterval(() => {
      const left = Math.ceil((waitEnd.current - Date.now()) / 1000);
      if (left <= 0) stopWait();
      else setWaitLeft(left);
    }, 1000);
  };

  const submit = async (pin: string) => {
    // Entries typed during a wait, or while the previous entry is still being checked, are dropped.
    if (waitEnd.current !== 0 || checking.current) return;
    if (!verify) {
      onSuccess(pin);
      return;
    }
    checking.current = true;
    let ok = false;
    try {
      ok = await verify(pin);
    } catch (err) {
      console.error('[pin] verification failed', err);
    }
    checking.current = false;
    if (!alive.current) return;
    if (ok) {
      wrong.current = 0;
      setShowWrong(false);
      stopWait();
      onSuccess(pin);
      return;
    }
    wrong.current += 1;
    setShowWrong(true);
    const seconds = pinWaitSeconds(wrong.current);
    if (seconds > 0) startWait(seconds);
  };

  const message = waitLeft > 0 ? t('pin_wait', { s: waitLeft }) : showWrong ? t('wrong_pin') : '';

  return (
    <div className="pin-layer" ref={layer}>
      <div className="pin-panel" role="dialog" aria-modal="true" aria-labelledby="pin-title">
        <PinPad title={title} error={message} onSubmit={(pin) => void submit(pin)} onCancel={onCancel} />
      </div>
    </div>
  );
}
