// Calls to the panel's player_api.php: two attempts, one fixed classification of failures.
import { LoaderUnavailable, loadPanelAnswer } from '../loader';
import { bridgedUrl, checkRemoteUrl, guardedFetch, logBridgeFailure, PANEL_RETRY_PAUSE_MS, PANEL_TIMEOUT_MS } from '../net';
import { PanelError, isPanelError, maskCredentials } from './errors';
import { repairPanelJson } from './json';
import { playerApiUrl, type XtreamSession } from './session';

type Id = string | number;

function textForm(v: unknown): string {
  if (v === null || v === undefined) return '';
  if (typeof v === 'string') return v;
  if (typeof v === 'object') {
    try {
      return JSON.stringify(v);
    } catch {
      return String(v);
    }
  }
  return String(v);
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

function unauthorised(body: Record<string, unknown>): boolean {
  const info = body.user_info;
  if (!isPlainObject(info)) return false;
  const auth = info.auth;
  if (typeof auth === 'number') return auth === 0;
  return typeof auth === 'string' && auth.trim() !== '' && Number(auth) === 0;
}

function invalidJson(message: string, url: string): PanelError {
  console.warn('[xtream] JSON invalid de la panou:', message, maskCredentials(url));
  return new PanelError('invalid-data', message || 'JSON invalid');
}

function httpStatus(status: number): PanelError {
  return new PanelError('http', 'HTTP ' + status + ' de la panou', status);
}

/** Downloads and parses the answer on the page's own thread. */
async function readHere(url: string): Promise<unknown> {
  const res = await guardedFetch(url, PANEL_TIMEOUT_MS);
  if (!res.ok) throw httpStatus(res.status);
  const text = await res.text();
  try {
    return JSON.parse(repairPanelJson(text));
  } catch (err) {
    throw invalidJson(err instanceof Error ? err.message : '', url);
  }
}

/**
 * Downloads and parses a list answer in the loader worker (lists run to tens of megabytes); where
 * the worker cannot, on the page's own thread. `keep` lets the worker build channels from it later.
 */
async function readInWorker(url: string, keep: boolean): Promise<unknown> {
  checkRemoteUrl(url);
  let outcome;
  try {
    outcome = await loadPanelAnswer(bridgedUrl(url, PANEL_TIMEOUT_MS), PANEL_TIMEOUT_MS, keep);
  } catch (err) {
    if (err instanceof LoaderUnavailable) return readHere(url);
    throw err;
  }
  switch (outcome.type) {
    case 'value':
      return outcome.value;
    case 'status':
      throw httpStatus(outcome.status);
    case 'invalid':
      throw invalidJson(outcome.message, url);
    case 'fail':
      logBridgeFailure('GET', outcome.message);
      throw new Error(outcome.message);
  }
}

// Answers that are lists, read in the loader worker; the live streams are kept there for channels.
const LIST_ACTIONS: ReadonlySet<string> = new Set([
  'get_live_categories',
  'get_live_streams',
  'get_vod_categories',
  'get_vod_streams',
  'get_series_categories',
  'get_series',
]);

async function attempt(url: string, action?: string): Promise<unknown> {
  const body =
    action !== undefined && LIST_ACTIONS.has(action) ? await readInWorker(url, action === 'get_live_streams') : await readHere(url);
  if (isPlainObject(body)) {
    if (body.error) {
      console.warn('[xtream] panoul a raspuns 200 cu eroare in corp:', body.error, body.message, maskCredentials(url));
      const message = (textForm(body.error) + ': ' + textForm(body.message).trim()).trim();
      throw new PanelError('http', message, typeof body.status === 'number' ? body.status : 401);
    }
    if (unauthorised(body)) {
      console.warn('[xtream] linia nu e autorizata (auth: 0)', maskCredentials(url));
      throw new PanelError('http', 'linia nu e autorizata', 401);
    }
  }
  return body;
}

function pause(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export async function panelRequest(session: XtreamSession, action?: string, extra = ''): Promise<unknown> {
  const url = playerApiUrl(session, action, extra);
  let last: unknown;
  for (let n = 0; n < 2; n++) {
    if (n > 0) await pause(PANEL_RETRY_PAUSE_MS);
    try {
      return await attempt(url, action);
    } catch (err) {
      // A body that is not JSON will not become JSON on a second try.
      if (isPanelError(err) && err.cause === 'invalid-data') throw err;
      last = err;
    }
  }
  if (isPanelError(last)) throw last;
  const message = last instanceof Error ? last.message : typeof last === 'string' ? last : '';
  throw new PanelError('network', message || 'xtream request failed');
}

function category(id?: Id | null): string {
  return id === undefined || id === null || id === '' ? '' : '&category_id=' + encodeURIComponent(String(id));
}

export const panelApi = {
  account: (s: XtreamSession) => panelRequest(s),
  liveCategories: (s: XtreamSession) => panelRequest(s, 'get_live_categories'),
  liveStreams: (s: XtreamSession, categoryId?: Id | null) => panelRequest(s, 'get_live_streams', category(categoryId)),
  vodCategories: (s: XtreamSession) => panelRequest(s, 'get_vod_categories'),
  vodStreams: (s: XtreamSession, categoryId?: Id | null) => panelRequest(s, 'get_vod_streams', category(categoryId)),
  vodInfo: (s: XtreamSession, vodId: Id) => panelRequest(s, 'get_vod_info', '&vod_id=' + vodId),
  seriesCategories: (s: XtreamSession) => panelRequest(s, 'get_series_categories'),
  series: (s: XtreamSession, categoryId?: Id | null) => panelRequest(s, 'get_series', category(categoryId)),
  seriesInfo: (s: XtreamSession, seriesId: Id) => panelRequest(s, 'get_series_info', '&series_id=' + seriesId),
  shortEpg: (s: XtreamSession, streamId: Id, limit = 10) => panelRequest(s, 'get_short_epg', '&stream_id=' + streamId + '&limit=' + limit),
  simpleDataTable: (s: XtreamSession, streamId: Id) => panelRequest(s, 'get_simple_data_table', '&stream_id=' + streamId),
};

export type PanelApi = typeof panelApi;
