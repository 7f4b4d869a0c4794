// Every HTTP request of the page to the outside world goes through here. Inside the desktop host
// the request is rewritten to the fetch scheme, which the host serves natively after resolving the
// name over DoH and checking each hop; elsewhere the ordinary fetch serves.
import { appNative } from '../../platform/bridge';
import { host as hostPort } from '../../platform/hostPort';
import { pageApi } from '../../platform/settings';
import { userAgent } from '../../platform/detect';
import { GUARDED_FETCH_TIMEOUT_MS } from './constants';
import { isSafeRemoteUrl, recordAllowedHost } from './guard';

let baseUrl: string | undefined;

export function fetchBaseUrl(): string {
  if (baseUrl !== undefined) return baseUrl;
  const api = pageApi();
  if (api && typeof api.convertFileSrc === 'function') {
    baseUrl = api.convertFileSrc('', 'ovzfetch');
  } else {
    baseUrl = userAgent().includes('Windows') ? 'http://ovzfetch.localhost/' : 'ovzfetch://localhost/';
  }
  return baseUrl;
}

export function bridgeAvailable(): boolean {
  const a = appNative();
  return !!(a && a.available);
}

/** Writes one line into the host log. Diagnostics must never fail the caller, so nothing escapes. */
export function logToHost(line: string): void {
  hostPort().log(line);
}

export function setAllowedHost(host?: string | null): void {
  const h = recordAllowedHost(host);
  // The host keeps its own copy; a failing bridge only means its guard stays stricter.
  hostPort().allowHost(h);
}

function errorText(err: unknown): string {
  try {
    return String(err);
  } catch {
    return 'eroare necunoscuta';
  }
}

/** The address a request for `target` is sent to: the fetch scheme inside the desktop host, else `target`. */
export function bridgedUrl(target: string, timeoutMs?: number): string {
  if (!bridgeAvailable()) return target;
  let url = fetchBaseUrl() + '?u=' + encodeURIComponent(target);
  if (typeof timeoutMs === 'number' && Number.isFinite(timeoutMs)) {
    url += '&t=' + String(Math.max(0, Math.round(timeoutMs)));
  }
  return url;
}

/** Notes in the host log a request through the fetch scheme that failed before any answer. */
export function logBridgeFailure(method: string, err: unknown): void {
  if (bridgeAvailable()) logToHost('punte EȘEC ' + fetchBaseUrl() + ' metoda=' + method + ' eroare=' + errorText(err));
}

export function bridgedFetch(target: string, init?: RequestInit, timeoutMs?: number): Promise<Response> {
  if (!bridgeAvailable()) return fetch(target, init);
  const url = bridgedUrl(target, timeoutMs);
  let pending: Promise<Response>;
  try {
    pending = fetch(url, init);
  } catch (err) {
    pending = Promise.reject(err);
  }
  return pending.catch((err: unknown) => {
    logBridgeFailure(init && init.method ? init.method : 'GET', err);
    throw err;
  });
}

/** Refuses what the address guard refuses, with the error `guardedFetch` gives. */
export function checkRemoteUrl(url: string): void {
  if (!isSafeRemoteUrl(url)) throw new Error('URL respins de garda anti-SSRF: ' + url);
}

export function guardedFetch(url: string, timeoutMs: number = GUARDED_FETCH_TIMEOUT_MS): Promise<Response> {
  try {
    checkRemoteUrl(url);
  } catch (err) {
    return Promise.reject(err);
  }
  const controller = new AbortController();
  // The page's timer covers the request up to the response headers; the host applies the same
  // limit to the whole transfer on its side through the scheme's t parameter.
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  let pending: Promise<Response>;
  try {
    pending = bridgedFetch(url, { signal: controller.signal }, timeoutMs);
  } catch (err) {
    pending = Promise.reject(err);
  }
  return pending.finally(() => clearTimeout(timer));
}
