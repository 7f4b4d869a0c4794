// Talking to the host's updater: whether a newer release is offered, and installing it with the
// download's progress. Only the desktop host has an updater; everywhere else nothing is offered.
import { host, HostError } from '../../platform/hostPort';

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
  return host().has('updates');
}

export type UpdateCheck = { kind: 'offer'; offer: UpdateOffer } | { kind: 'none' } | { kind: 'failed'; error: string };

/** Asks the host; a missing updater answers "none", a failed call "failed" with the host's words. */
export async function checkForUpdate(): Promise<UpdateCheck> {
  try {
    const offer = readUpdateOffer(await host().checkUpdate());
    return offer ? { kind: 'offer', offer } : { kind: 'none' };
  } catch (err) {
    if (err instanceof HostError && err.kind === 'unavailable') return { kind: 'none' };
    return { kind: 'failed', error: err instanceof HostError ? err.detail : '' };
  }
}

/** A progress payload as a whole percentage from 0 to 100, or null when it is not a number. */
export function progressPercent(payload: unknown): number | null {
  const n = typeof payload === 'number' ? payload : typeof payload === 'string' && payload.trim() !== '' ? Number(payload) : NaN;
  if (!Number.isFinite(n)) return null;
  return Math.min(100, Math.max(0, Math.floor(n)));
}

/** What an installation that succeeded came to: the host restarted, or it asks for a restart. */
export type InstallOutcome = { kind: 'restarting' } | { kind: 'restart-needed'; version: string };

/** The host's success answer: `{ installed, restart: "needed" }` when it could not start the new version. */
export function readInstallOutcome(raw: unknown): InstallOutcome {
  if (raw !== null && typeof raw === 'object') {
    const o = raw as { installed?: unknown; restart?: unknown };
    if (o.restart === 'needed' && typeof o.installed === 'string' && o.installed.trim() !== '') {
      return { kind: 'restart-needed', version: o.installed.trim() };
    }
  }
  return { kind: 'restarting' };
}

/**
 * Has the host download and install the offered release, telling `onProgress` each percentage.
 * Resolves with the outcome when the host answers success; rejects with its error text otherwise.
 */
export async function installUpdate(onProgress: (percent: number) => void): Promise<InstallOutcome> {
  const raw = await host().installUpdate((payload: unknown) => {
    const p = progressPercent(payload);
    if (p !== null) onProgress(p);
  });
  return readInstallOutcome(raw);
}
