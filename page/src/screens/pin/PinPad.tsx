import { useEffect, useRef, useState } from 'react';
import { useLocalisation } from '../../i18n';
import { isTextEntry } from '../../nav';
import '../../styles/pin.css';

// The four-digit keypad inside the PIN dialog: title, four dots, the error line and twelve keys.
// The fourth digit clears the entry at once and hands the four digits to the owner.

export const PIN_LENGTH = 4;

export interface PinPadProps {
  title: string;
  /** The error line's text (announced as an alert); empty or absent for none. */
  error?: string | null;
  onSubmit(pin: string): void;
  /** Without it the "✕" key is left blank. */
  onCancel?: () => void;
}

const ROWS: readonly (readonly string[])[] = [
  ['1', '2', '3'],
  ['4', '5', '6'],
  ['7', '8', '9'],
  ['del', '0', 'cancel'],
];

/** The digit of a key press from the number row, the numeric pad or a remote's digit keys. */
function digitOf(e: KeyboardEvent): string | null {
  if (/^[0-9]$/.test(e.key)) return e.key;
  const code = e.keyCode;
  if (code >= 48 && code <= 57) return String(code - 48);
  if (code >= 96 && code <= 105) return String(code - 96);
  return null;
}

export function PinPad({ title, error, onSubmit, onCancel }: PinPadProps) {
  const { t } = useLocalisation();
  // The entry lives in a ref as well, so that two digits arriving in one turn both count and the
  // submission happens outside a state update.
  const entry = useRef('');
  const [count, setCount] = useState(0);
  const submitRef = useRef(onSubmit);
  submitRef.current = onSubmit;

  const press = (digit: string) => {
    if (entry.current.length >= PIN_LENGTH) return;
    const next = entry.current + digit;
    if (next.length === PIN_LENGTH) {
      entry.current = '';
      setCount(0);
      submitRef.current(next);
    } else {
      entry.current = next;
      setCount(next.length);
    }
  };
  const erase = () => {
    entry.current = entry.current.slice(0, -1);
    setCount(entry.current.length);
  };

  // Digit keys of a keyboard or remote type into the pad directly, and go no further while it is
  // shown (the player underneath would read them as a channel number otherwise).
  const pressRef = useRef(press);
  pressRef.current = press;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.altKey || e.metaKey || isTextEntry(e.target)) return;
      const digit = digitOf(e);
      if (digit === null) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (!e.repeat) pressRef.current(digit);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const key = (k: string) => {
    if (k === 'del') {
      return (
        <button
          key={k}
          className="pin__key pin__key--icon"
          data-sn=""
          data-sn-id="pin-del"
          tabIndex={0}
          aria-label={t('a11y_pin_delete')}
          onClick={erase}
        >
          ⌫
        </button>
      );
    }
    if (k === 'cancel') {
      if (!onCancel) return <span key={k} className="pin__key pin__key--blank" aria-hidden="true" />;
      return (
        <button
          key={k}
          className="pin__key pin__key--icon"
          data-sn=""
          data-sn-id="pin-cancel"
          tabIndex={0}
          aria-label={t('exit_no')}
          onClick={onCancel}
        >
          ✕
        </button>
      );
    }
    return (
      <button
        key={k}
        className="pin__key"
        data-sn=""
        data-sn-id={`pin-${k}`}
        data-sn-autofocus={k === '1' ? '' : undefined}
        tabIndex={0}
        onClick={() => press(k)}
      >
        {k}
      </button>
    );
  };

  return (
    <div className="pin">
      <h2 className="pin__title" id="pin-title">
        {title}
      </h2>
      <div className="pin__dots" role="status">
        {Array.from({ length: PIN_LENGTH }, (_, i) => (
          <span key={i} className={i < count ? 'pin__dot pin__dot--on' : 'pin__dot'} aria-hidden="true" />
        ))}
        <span className="sr-only">{t('a11y_pin_digits', { n: count })}</span>
      </div>
      <div className="pin__error" role="alert">
        {error || ''}
      </div>
      <div className="pin__keys">
        {ROWS.map((row, i) => (
          <div key={i} className="pin__row">
            {row.map(key)}
          </div>
        ))}
      </div>
    </div>
  );
}
