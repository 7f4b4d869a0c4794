// The one way a provider's image URL (channel logo, poster, cover) reaches an <img>. Every list
// image of every screen goes through `remoteImageSrc`, so that the rule for which addresses may be
// loaded lives in this one place.
import { bridgeAvailable, fetchBaseUrl } from './fetch';
import { isSafeRemoteUrl } from './guard';

/**
 * The address to load for a provider's image URL, or "" when it must not be loaded (the caller
 * then shows its placeholder). Inside the desktop host the image is loaded through the fetch
 * scheme, whose host side resolves the name (over DoH when on), judges every hop and pins the
 * connection, exactly as for the page's own requests; the host's content security policy allows
 * no other remote image. Elsewhere (television, plain browser) the URL itself, when the page's
 * address guard accepts it.
 */
export function remoteImageSrc(url: string): string {
  if (typeof url !== 'string') return '';
  const u = url.trim();
  if (u === '' || !/^https?:\/\//i.test(u)) return '';
  if (!isSafeRemoteUrl(u)) return '';
  return bridgeAvailable() ? fetchBaseUrl() + '?u=' + encodeURIComponent(u) : u;
}
