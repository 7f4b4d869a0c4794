// The page's twin of the host's address guard. It runs before a provider URL is fetched or handed
// to a player, so that a refused address fails at once with a clear message instead of a late 599.
// The rules are deliberately the page's own (legacy IPv4 forms, a few extra reserved ranges) and
// are not meant to mirror the host's tests exactly.

let allowedHost = '';

/** The one host that may be private (a user's panel on their own network); last writer wins. */
export function allowedHostName(): string {
  return allowedHost;
}

export function recordAllowedHost(host: string | null | undefined): string {
  allowedHost = typeof host === 'string' ? host.toLowerCase() : '';
  return allowedHost;
}

const SCHEME_RE = /^(?:https?|rtmps?|rtsp):\/\//i;

export function isSafeRemoteUrl(url: string): boolean {
  if (typeof url !== 'string' || !SCHEME_RE.test(url)) return false;
  let host: string;
  try {
    host = new URL(url).hostname.toLowerCase();
  } catch {
    return false;
  }
  if (allowedHost !== '' && allowedHost === host) return true;
  return !isPrivateHost(host);
}

export function isPrivateHost(hostName: string): boolean {
  let h = String(hostName ?? '')
    .toLowerCase()
    .trim();
  if (h.startsWith('[')) h = h.slice(1);
  if (h.endsWith(']')) h = h.slice(0, -1);
  if (h.endsWith('.')) h = h.slice(0, -1);
  if (h === '' || h === 'localhost' || h.endsWith('.localhost') || h.endsWith('.local')) return true;
  if (h.includes(':')) return isPrivateIpv6(h);
  const octets = parseLegacyIpv4(h);
  return octets ? isPrivateIpv4(octets) : false;
}

const HEX_PART = /^0x[0-9a-f]+$/i;
const OCT_PART = /^0[0-7]+$/;
const DEC_PART = /^[0-9]+$/;

/**
 * Reads the dotted forms of one to four parts that URL parsers and resolvers still accept
 * (0x7f.1, 017700000001, 2130706433, ...). Returns the four octets, or null when the text is not
 * such a literal.
 */
export function parseLegacyIpv4(host: string): [number, number, number, number] | null {
  const parts = host.split('.');
  const n = parts.length;
  if (n < 1 || n > 4) return null;
  const values: number[] = [];
  for (const p of parts) {
    if (p === '') return null;
    let v: number;
    if (HEX_PART.test(p)) v = parseInt(p.slice(2), 16);
    else if (OCT_PART.test(p)) v = parseInt(p.slice(1), 8);
    else if (DEC_PART.test(p)) v = parseInt(p, 10);
    else return null;
    values.push(v);
  }
  const last = values[n - 1];
  if (!(last < 2 ** (8 * (5 - n)))) return null;
  let addr = last;
  for (let k = 1; k < n; k++) {
    const v = values[k - 1];
    if (v > 255) return null;
    addr += v * 2 ** (32 - 8 * k);
  }
  return [Math.floor(addr / 2 ** 24) % 256, Math.floor(addr / 2 ** 16) % 256, Math.floor(addr / 2 ** 8) % 256, addr % 256];
}

export function isPrivateIpv4(octets: readonly number[]): boolean {
  const [a, b] = octets;
  if (a === 0 || a === 10 || a === 127) return true;
  if (a === 100 && b >= 64 && b <= 127) return true;
  if (a === 169 && b === 254) return true;
  if (a === 172 && b >= 16 && b <= 31) return true;
  if (a === 192 && b === 168) return true;
  if (a === 198 && (b === 18 || b === 19)) return true;
  return a >= 224;
}

const HEX_PIECE = /^[0-9a-f]{1,4}$/;

export function isPrivateIpv6(address: string): boolean {
  let s = String(address ?? '').toLowerCase();
  const zone = s.indexOf('%');
  if (zone >= 0) s = s.slice(0, zone);
  if (s === '::' || s === '::1' || s === '0:0:0:0:0:0:0:1') return true;
  if (s.startsWith('fc') || s.startsWith('fd') || /^fe[89a-f]/.test(s)) return true;
  if (!s.startsWith('::')) return false;
  // IPv4 embedded after a "::" prefix (mapped or compatible forms) is judged as IPv4.
  let rest = s.slice(2);
  if (rest.startsWith('ffff:')) rest = rest.slice(5);
  if (rest.startsWith('0:')) rest = rest.slice(2);
  if (rest.includes('.')) {
    const octets = parseLegacyIpv4(rest.slice(rest.lastIndexOf(':') + 1));
    return octets ? isPrivateIpv4(octets) : true;
  }
  const pieces = rest.split(':').filter((p) => p !== '');
  if (pieces.length < 1 || pieces.length > 2 || !pieces.every((p) => HEX_PIECE.test(p))) return true;
  let v = 0;
  for (const p of pieces) v = v * 65536 + parseInt(p, 16);
  return isPrivateIpv4([Math.floor(v / 2 ** 24) % 256, Math.floor(v / 2 ** 16) % 256, Math.floor(v / 2 ** 8) % 256, v % 256]);
}
