// The panel's account information (player_api.php without an action), cleaned in one place: panels
// send numbers as text, leave fields out or send null, and the screens need to tell those apart.
import { panelApi } from './api';
import type { XtreamSession } from './session';

export interface AccountInfo {
  /** The panel's own word for the line's state ("Active", "Expired", ...); "" when not given. */
  status: string;
  /**
   * Expiry in Unix seconds: undefined when the panel sends no such field, null when it says the
   * line never expires (null, empty text or 0).
   */
  expDate: number | null | undefined;
  activeCons: number;
  /** undefined when the panel gives no maximum. */
  maxConnections: number | undefined;
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function count(v: unknown): number | undefined {
  if (typeof v === 'number') return Number.isFinite(v) && v >= 0 ? Math.trunc(v) : undefined;
  if (typeof v === 'string' && /^\s*\d+\s*$/.test(v)) return Number(v);
  return undefined;
}

function expiry(o: Record<string, unknown>): number | null | undefined {
  if (!Object.hasOwn(o, 'exp_date') || o.exp_date === undefined) return undefined;
  const v = o.exp_date;
  if (v === null || v === '' || v === 0 || v === '0') return null;
  const n = typeof v === 'number' ? v : typeof v === 'string' ? Number(v.trim()) : NaN;
  if (!Number.isFinite(n)) return undefined;
  return n <= 0 ? null : n;
}

export function readAccountInfo(raw: unknown): AccountInfo {
  const body = isPlainObject(raw) ? raw : {};
  const o = isPlainObject(body.user_info) ? body.user_info : {};
  return {
    status: typeof o.status === 'string' ? o.status.trim() : '',
    expDate: expiry(o),
    activeCons: count(o.active_cons) ?? 0,
    maxConnections: count(o.max_connections),
  };
}

/** Asks the panel for the account information of a line; rejects as every panel call does. */
export async function fetchAccountInfo(session: XtreamSession): Promise<AccountInfo> {
  return readAccountInfo(await panelApi.account(session));
}
