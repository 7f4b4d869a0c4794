// Which platform the interface runs on. Both answers are computed on every call: the television
// platforms inject their globals at different moments, and reading them late is cheap.

export type PlatformId = 'tizen' | 'webos' | 'vidaa' | 'vega' | 'browser';
export type DeviceModelName = 'Samsung Tizen TV' | 'LG webOS TV' | 'Hisense VIDAA TV' | 'TV Web';

function globals(): Record<string, unknown> {
  return globalThis as unknown as Record<string, unknown>;
}

function has(name: string): boolean {
  return typeof globals()[name] !== 'undefined';
}

function hasFunction(name: string): boolean {
  return typeof globals()[name] === 'function';
}

export function userAgent(): string {
  const nav = globals().navigator as { userAgent?: unknown } | undefined;
  return nav && typeof nav.userAgent === 'string' ? nav.userAgent : '';
}

export function platformId(): PlatformId {
  const ua = userAgent();
  if (has('tizen')) return 'tizen';
  if (has('webOS') || /web0s|webos/i.test(ua)) return 'webos';
  if (hasFunction('Hisense_GetDeviceID') || hasFunction('Hisense_installApp') || /vidaa|hisense/i.test(ua)) {
    return 'vidaa';
  }
  if (has('vega') || /vega|AFT[A-Z]|Fire\s?TV|AmazonWebAppPlatform/i.test(ua)) return 'vega';
  return 'browser';
}

/** The model sent once at registration. Fire TV has no name of its own and registers as a web TV. */
export function deviceModelName(): DeviceModelName {
  const ua = userAgent();
  if (/Tizen/i.test(ua)) return 'Samsung Tizen TV';
  if (/Web0S|webOS/.test(ua)) return 'LG webOS TV';
  if (/VIDAA|Hisense/.test(ua) || has('Hisense_GetDeviceID')) return 'Hisense VIDAA TV';
  return 'TV Web';
}
