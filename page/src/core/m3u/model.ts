// The one record in which every screen holds a live channel, whichever kind of line it came from.
import { channelsOfHeldList, frameSlices, LoaderUnavailable, loadM3uChannelList, loadM3uEntries } from '../loader';
import { bridgedUrl, checkRemoteUrl, guardedFetch, logBridgeFailure, M3U_TIMEOUT_MS } from '../net';
import { liveUrlParts, type XtreamSession } from '../xtream';
import { m3uChannels, shapeXtreamChannels, type LiveChannel, type M3uChannelList, type XtreamShape } from './channels';
import { m3uGuideSources } from '../xmltv/guide';
import { failedListDownload, parseM3u, parseM3uHeader, type M3uEntry } from './parse';

export { m3uChannels, shapeXtreamChannels } from './channels';
export type { LiveChannel, XtreamLiveStream, M3uChannelList, XtreamShape } from './channels';

/** How the channels of an account are built: its base URL and the parts of its live URLs. */
export function xtreamShape(session: XtreamSession): XtreamShape {
  // Container and credentials are the same for every channel of one build of the list.
  const { prefix, suffix } = liveUrlParts(session);
  return { baseUrl: session.baseUrl, urlPrefix: prefix, urlSuffix: suffix };
}

export function xtreamChannels(session: XtreamSession, streams: unknown): LiveChannel[] {
  if (!Array.isArray(streams)) return [];
  return shapeXtreamChannels(xtreamShape(session), streams);
}

async function readList(url: string): Promise<string> {
  const res = await guardedFetch(url, M3U_TIMEOUT_MS);
  const text = await res.text();
  if (!res.ok) {
    const failed = failedListDownload(res.status, res.ok, text, parseM3u(text).length);
    if (failed !== undefined) throw new Error(failed);
  }
  return text;
}

/**
 * Downloads and parses a plain list, in the loader worker where there is one. An HTTP error status
 * still yields its body when that holds entries; otherwise the download failed.
 */
export async function loadM3uList(url: string): Promise<M3uEntry[]> {
  checkRemoteUrl(url);
  try {
    const got = await loadM3uEntries(bridgedUrl(url, M3U_TIMEOUT_MS), M3U_TIMEOUT_MS);
    if (Array.isArray(got)) return got;
    logBridgeFailure('GET', got.fail);
    throw new Error(got.fail);
  } catch (err) {
    if (!(err instanceof LoaderUnavailable)) throw err;
  }
  return parseM3u(await readList(url));
}

/** Downloads a plain list and builds its channels, both in the loader worker where there is one. */
export async function loadM3uChannels(url: string): Promise<M3uChannelList> {
  checkRemoteUrl(url);
  try {
    const got = await loadM3uChannelList(bridgedUrl(url, M3U_TIMEOUT_MS), M3U_TIMEOUT_MS);
    if (!('fail' in got)) return got;
    logBridgeFailure('GET', got.fail);
    throw new Error(got.fail);
  } catch (err) {
    if (!(err instanceof LoaderUnavailable)) throw err;
  }
  const text = await readList(url);
  const entries = parseM3u(text);
  const list = m3uChannels(entries);
  const header = parseM3uHeader(text);
  const guideUrls = m3uGuideSources(header, entries);
  if (guideUrls.length > 0) list.guideUrls = guideUrls;
  if (header.tvgShift !== undefined) list.listShift = header.tvgShift;
  return list;
}

/**
 * The channels of a panel's live streams answer: built in the loader worker from its own copy when
 * the answer came from there, else here, a slice at a time between which the page may paint.
 */
export async function xtreamChannelsSoon(session: XtreamSession, streams: unknown): Promise<LiveChannel[]> {
  if (!Array.isArray(streams)) return [];
  const shape = xtreamShape(session);
  try {
    const built = await channelsOfHeldList(streams, shape);
    if (built) return built;
  } catch (err) {
    if (!(err instanceof LoaderUnavailable)) throw err;
  }
  const out: LiveChannel[] = [];
  const slice = frameSlices();
  for (let i = 0; i < streams.length; i += STEP) {
    if (i > 0 && slice.due()) await slice.pause();
    const part = shapeXtreamChannels(shape, streams, i, i + STEP);
    for (let k = 0; k < part.length; k++) out.push(part[k]);
  }
  return out;
}

/** Streams turned into channels between two looks at the clock when the page builds them itself. */
const STEP = 1000;
