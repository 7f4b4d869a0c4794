// Stream URL shapes. An extension counts only when it ends the URL or is followed by the query, so
// "/live/u/p/1.ts?token=x" is a transport stream but "/video.ts.php" is not.

const M3U8_EXT = /\.m3u8(?:\?|$)/i;
const TS_EXT = /\.ts(?:\?|$)/i;

export function hasM3u8Extension(url: string): boolean {
  return M3U8_EXT.test(url);
}

export function hasTsExtension(url: string): boolean {
  return TS_EXT.test(url);
}

/** Playlists: an .m3u8 address, or the token and live paths of Xtream panels, never a .ts address. */
export function isHlsLike(url: string): boolean {
  if (hasTsExtension(url)) return false;
  return hasM3u8Extension(url) || /\/tkn\//i.test(url) || /\/live\//i.test(url);
}

/** Raw transport streams: a .ts address or an Xtream live path (case-sensitive), never an .m3u8 address. */
export function isTsLike(url: string): boolean {
  if (hasM3u8Extension(url)) return false;
  return hasTsExtension(url) || url.includes('/live/');
}

/** The stream kind written in the engine log line. */
export function streamKind(url: string): 'm3u8' | 'ts' | 'alt' {
  if (hasM3u8Extension(url)) return 'm3u8';
  if (hasTsExtension(url)) return 'ts';
  return 'alt';
}

/**
 * Safari and the other Apple WebKit agents: a Mac, iPhone, iPad or iPod agent naming AppleWebKit
 * but none of the Chromium family.
 */
export function isAppleWebKit(userAgent: string): boolean {
  if (!/Macintosh|iPhone|iPad|iPod/.test(userAgent)) return false;
  if (!userAgent.includes('AppleWebKit')) return false;
  return !/Chrome|Chromium|Edg\//.test(userAgent);
}

const LIVE_TS = /\/live\/.+\.ts(?=\?|$)/i;

/** An Xtream live transport stream rewritten to the panel's HLS form (query kept); other URLs: undefined. */
export function liveTsAsHls(url: string): string | undefined {
  const m = LIVE_TS.exec(url);
  if (!m) return undefined;
  const end = m.index + m[0].length;
  return url.slice(0, end - 3) + '.m3u8' + url.slice(end);
}
