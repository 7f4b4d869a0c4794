import { useEffect, useState } from 'react';
import { settings } from '../../platform/settings';
import { fetchPairCode, type PairCode } from './service';

// The pairing link shown as a QR code wherever the user is asked to add a playlist. A short code in
// the link lets the vendor's website recognise this device without typing the MAC and key.

export function pairingLink(code?: PairCode | string | null): string {
  const base = settings().SERVICE_BASE_URL;
  const cod = typeof code === 'string' ? code : code?.cod;
  return cod ? base + '#p/' + cod : base;
}

/** The text printed under the QR code: the base URL without its scheme and trailing "/". */
export function pairingLinkLabel(): string {
  return settings()
    .SERVICE_BASE_URL.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '')
    .replace(/\/$/, '');
}

/** When to ask for the next code: a minute before this one expires (at least a minute from now). */
export function nextPairCodeDelayMs(code: PairCode | null): number {
  return code ? Math.max(60, code.expiraIn - 60) * 1000 : 60_000;
}

/**
 * Asks for a code now and again before it expires, telling `onCode` each answer (null when the
 * request failed: the link then falls back to the bare base URL). Returns the function that stops.
 */
export function watchPairCode(onCode: (code: PairCode | null) => void): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const ask = () => {
    timer = undefined;
    void fetchPairCode().then((code) => {
      if (stopped) return;
      onCode(code);
      timer = setTimeout(ask, nextPairCodeDelayMs(code));
    });
  };
  ask();
  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
  };
}

export interface PairingLinkView {
  code: PairCode | null;
  link: string;
  label: string;
}

/** The pairing link for a screen that shows it; asking for codes stops when the screen closes. */
export function usePairingLink(): PairingLinkView {
  const [code, setCode] = useState<PairCode | null>(null);
  useEffect(() => watchPairCode(setCode), []);
  return { code, link: pairingLink(code), label: pairingLinkLabel() };
}
