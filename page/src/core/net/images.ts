// The one way a provider's image URL (channel logo, poster, cover) reaches an <img>. Every list
// image of every screen goes through `remoteImageSrc`, so that the rule for which addresses may be
// loaded lives in this one place.
import { isSafeRemoteUrl } from './guard';

/**
 * The address to load for a provider's image URL, or "" when it must not be loaded (the caller
 * then shows its placeholder). Today: the URL itself when the page's address guard accepts it.
 */
export function remoteImageSrc(url: string): string {
  if (typeof url !== 'string') return '';
  const u = url.trim();
  if (u === '' || !/^https?:\/\//i.test(u)) return '';
  return isSafeRemoteUrl(u) ? u : '';
}
