import { APP_PROTOCOL, APP_VERSION, SERVICE_SHORT_TIMEOUT_MS, SERVICE_TIMEOUT_MS, bridgedFetch, deviceModelName } from '../net';
import { isPlainObject } from '../store';
import { settings } from '../../platform/settings';
import { applyServerIdentity, deviceId, deviceKey, deviceMac } from './identity';
import { normaliseDeviceStatus, type DeviceStatus } from './playlists';

// The vendor service API: register, status, pair code and credits. Every answer is an envelope
// {success, data, error}; HTTP errors and unreadable bodies come back as an envelope too, so only a
// transport failure or the time limit rejects.

export interface ServiceEnvelope {
  success: boolean;
  data?: unknown;
  error?: string;
}

export interface PairCode {
  cod: string;
  /** seconds until the code expires */
  expiraIn: number;
}

export type CreditsKind = 'movie' | 'tv';

const enc = encodeURIComponent;

function headerPairs(headers: HeadersInit | undefined): [string, string][] {
  if (!headers) return [];
  if (typeof Headers !== 'undefined' && headers instanceof Headers) {
    const out: [string, string][] = [];
    headers.forEach((value, name) => out.push([name, value]));
    return out;
  }
  if (Array.isArray(headers)) return headers.map(([n, v]) => [String(n), String(v)]);
  return Object.entries(headers as Record<string, string>).map(([n, v]) => [n, String(v)]);
}

/** The default service headers, each replaced by the operation's header of the same name. */
function mergedHeaders(own: HeadersInit | undefined): Record<string, string> {
  const out: Record<string, string> = {
    'Content-Type': 'application/json',
    'X-App-Key': settings().APP_KEY,
    'X-App-Proto': String(APP_PROTOCOL),
  };
  for (const [name, value] of headerPairs(own)) {
    for (const k of Object.keys(out)) if (k.toLowerCase() === name.toLowerCase()) delete out[k];
    out[name] = value;
  }
  return out;
}

function envelopeOf(body: unknown): ServiceEnvelope | null {
  if (!isPlainObject(body)) return null;
  const env: ServiceEnvelope = { success: body.success === true };
  if ('data' in body) env.data = body.data;
  if (typeof body.error === 'string' && body.error !== '') env.error = body.error;
  return env;
}

/**
 * Sends one request to the vendor service. The time limit covers the wait for the response
 * headers; reading the body is not timed.
 */
export async function serviceRequest(
  path: string,
  init: RequestInit = {},
  timeoutMs: number = SERVICE_TIMEOUT_MS,
): Promise<ServiceEnvelope> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  let res: Response;
  try {
    res = await bridgedFetch(settings().SERVICE_BASE_URL + path, {
      ...init,
      signal: abort.signal,
      headers: mergedHeaders(init.headers),
    });
  } finally {
    clearTimeout(timer);
  }
  const httpError = 'HTTP ' + res.status;
  const bodyText = await res.text();
  let parsed: unknown;
  try {
    parsed = JSON.parse(bodyText);
  } catch {
    parsed = undefined;
  }
  const env = envelopeOf(parsed) ?? { success: false, error: httpError };
  if (!res.ok && env.error === undefined) env.error = httpError;
  return env;
}

function failure(env: ServiceEnvelope, fallback: string): Error {
  return new Error(env.error || fallback);
}

/** Registers this device and returns its status; the service's MAC and key replace ours. */
export async function registerDevice(): Promise<DeviceStatus> {
  const env = await serviceRequest('api/v1/app/register', {
    method: 'POST',
    body: JSON.stringify({
      device_id: deviceId(),
      mac: deviceMac(),
      device_key: deviceKey(),
      model: deviceModelName(),
      app_version: APP_VERSION,
    }),
  });
  if (env.success !== true) throw failure(env, 'register failed');
  const data = isPlainObject(env.data) ? env.data : {};
  applyServerIdentity(data.mac, data.device_key);
  return normaliseDeviceStatus(data);
}

export async function fetchDeviceStatus(): Promise<DeviceStatus> {
  const env = await serviceRequest('api/v1/app/status?device_id=' + enc(deviceId()) + '&app_version=' + enc(APP_VERSION), {
    method: 'GET',
    headers: { 'X-Device-Key': deviceKey() },
  });
  if (env.success !== true) throw failure(env, 'status failed');
  return normaliseDeviceStatus(env.data);
}

const DEFAULT_PAIR_CODE_LIFE_S = 600;

/** A short code for the pairing link, or null; never rejects. */
export async function fetchPairCode(): Promise<PairCode | null> {
  try {
    const env = await serviceRequest(
      'api/v1/app/pair/code',
      { method: 'POST', headers: { 'X-Device-Id': deviceId(), 'X-Device-Key': deviceKey() }, body: '{}' },
      SERVICE_SHORT_TIMEOUT_MS,
    );
    if (env.success !== true || !isPlainObject(env.data)) return null;
    const { cod, expira_in } = env.data;
    if ((typeof cod !== 'string' && typeof cod !== 'number') || String(cod) === '') return null;
    const life = Number(expira_in);
    return { cod: String(cod), expiraIn: Number.isFinite(life) && life > 0 ? life : DEFAULT_PAIR_CODE_LIFE_S };
  } catch {
    return null;
  }
}

/**
 * Film or series credits from the vendor service, for titles whose panel details are thin.
 * Resolves to the service's data object or null; a transport failure rejects.
 */
export async function fetchCredits(
  type: CreditsKind | 'series',
  title: string,
  year: string | number | null | undefined,
  tmdbId: string | number | null | undefined,
  lang: string,
): Promise<Record<string, unknown> | null> {
  const kind = type === 'series' ? 'tv' : type;
  const opt = (v: string | number | null | undefined) => (v === null || v === undefined ? '' : String(v));
  const env = await serviceRequest(
    'api/v1/app/credits?type=' +
      enc(kind) +
      '&title=' +
      enc(title) +
      '&year=' +
      enc(opt(year)) +
      '&tmdb_id=' +
      enc(opt(tmdbId)) +
      '&lang=' +
      enc(lang),
    { method: 'GET', headers: { 'X-Device-Id': deviceId(), 'X-Device-Key': deviceKey() } },
    SERVICE_SHORT_TIMEOUT_MS,
  );
  return env.success === true && isPlainObject(env.data) ? env.data : null;
}
