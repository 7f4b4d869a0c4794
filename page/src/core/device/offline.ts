import { OFFLINE_STATE_MAX_AGE_MS } from '../net';
import { isPlainObject, readLocal, readLocalJson, writeLocal } from '../store';
import { normaliseDeviceStatus, type DeviceStatus } from './playlists';

// The last known device status, kept so that the page keeps working with the user's lines while
// the vendor service cannot be reached (for at most 72 hours), and the chosen line.

export const OFFLINE_KEY = 'ovz_stare_offline';
export const CHOSEN_LINE_KEY = 'ovz_linie_aleasa';

export interface OfflineState {
  v: 1;
  /** milliseconds since the epoch when it was saved */
  la: number;
  stare: DeviceStatus;
}

export function saveOfflineState(status: DeviceStatus, now: number = Date.now()): void {
  const state: OfflineState = { v: 1, la: now, stare: status };
  writeLocal(OFFLINE_KEY, JSON.stringify(state));
}

/** The saved state when it is well formed, usable or not; null otherwise. */
export function readOfflineState(): OfflineState | null {
  const raw = readLocalJson(OFFLINE_KEY);
  if (!isPlainObject(raw) || raw.v !== 1 || typeof raw.la !== 'number') return null;
  if (!isPlainObject(raw.stare) || !Array.isArray(raw.stare.playlists)) return null;
  // The stored status passes the same cleaning as a fresh answer: storage is not trusted either.
  return { v: 1, la: raw.la, stare: normaliseDeviceStatus(raw.stare) };
}

export function offlineUsable(state: OfflineState, now: number = Date.now()): boolean {
  return state.la > 0 && state.la <= now && now - state.la <= OFFLINE_STATE_MAX_AGE_MS;
}

export function readChosenLineId(): string | null {
  return readLocal(CHOSEN_LINE_KEY);
}

export function saveChosenLineId(id: number): void {
  writeLocal(CHOSEN_LINE_KEY, String(id));
}
