// Talking to the host's updater: whether a newer release is offered, and installing it with the
// download's progress. Only the desktop host has an updater; everywhere else nothing is offered.
import { appNative } from '../../platform/bridge';
import { hasNative } from '../../platform/calls';

export interface UpdateOffer {
  version: string;
  /** Release notes; "" when the release has none. */
  notes: string;
}

/** The host's answer as an offer, or null when it names no version. */
export function readUpdateOffer(raw: unknown): UpdateOffer | null {
  if (raw === null || typeof raw !== 'object') return null;
  const o = raw as { version?: unknown; notes?: unknown };
  const version = typeof o.version === 'string' ? o.version.trim() : '';
  if (version === '') return null;
  return { version, notes: typeof o.notes === 'string' ? o.notes : '' };
}

export function canCheckForUpdate(): boolean {
  return hasNative('checkUpdate');
}

export type UpdateCheck = { kind: 'offer'; offer: UpdateOffer } | { kind: 'none' } | { kind: 'failed'; error: string };

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return '';
}

/** Asks the host; a missing updater answers "none", a rejected call "failed". */
export async function checkForUpdate(): Promise<UpdateCheck> {
  const a = appNative();
  const fn = a?.checkUpdate;
  if (typeof fn !== 'function') return { kind: 'none' };
  try {
    const offer = readUpdateOffer(await (fn as () => unknown).call(a));
    return offer ? { kind: 'offer', offer } : { kind: 'none' };
  } catch (err) {
    return { kind: 'failed', error: errorText(err) };
  }
}

/** A progress payload as a whole percentage from 0 to 100, or null when it is not a number. */
export function progressPercent(payload: unknown): number | null {
  const n = typeof payload === 'number' ? payload : typeof payload === 'string' && payload.trim() !== '' ? Number(payload) : NaN;
  if (!Number.isFinite(n)) return null;
  return Math.min(100, Math.max(0, Math.floor(n)));
}

/**
 * Has the host download and install the offered release, telling `onProgress` each percentage.
 * Resolves when the host answers success; rejects with the host's error text otherwise.
 */
export async function installUpdate(onProgress: (percent: number) => void): Promise<void> {
  const a = appNative();
  const fn = a?.installUpdate;
  if (typeof fn !== 'function') throw new Error('no updater');
  await (fn as (cb: (p: unknown) => void) => unknown).call(a, (payload: unknown) => {
    const p = progressPercent(payload);
    if (p !== null) onProgress(p);
  });
}
