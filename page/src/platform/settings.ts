// Build settings of the product. In the desktop host the injected page API carries the values in
// force for this run (the host may override them from its environment); everywhere else the values
// baked into the bundle at build time serve.

export interface OvzSettings {
  SERVICE_BASE_URL: string;
  VENDOR_WEB_HOST: string;
  APP_KEY: string;
  UPDATE_ENDPOINT: string;
  UPDATE_PUBKEY: string;
  DEFAULT_PIN: string;
  MPV_FALLBACK: string;
}

declare const __OVZ_BUILD_SETTINGS__: OvzSettings;

/** The framework's page API that the desktop host injects before any page script runs. */
export interface OvzPageApi {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(name: string, cb: (event: { payload: unknown }) => void): Promise<() => void>;
  emit(name: string, payload?: unknown): Promise<void>;
  convertFileSrc(path: string, scheme?: string): string;
  settings?: Partial<OvzSettings>;
}

export function pageApi(): OvzPageApi | undefined {
  const w = globalThis as unknown as { __OVZ__?: OvzPageApi };
  return w.__OVZ__;
}

function buildSettings(): OvzSettings {
  return typeof __OVZ_BUILD_SETTINGS__ === 'object' && __OVZ_BUILD_SETTINGS__
    ? __OVZ_BUILD_SETTINGS__
    : {
        SERVICE_BASE_URL: '',
        VENDOR_WEB_HOST: '',
        APP_KEY: '',
        UPDATE_ENDPOINT: '',
        UPDATE_PUBKEY: '',
        DEFAULT_PIN: '0000',
        MPV_FALLBACK: '',
      };
}

/** The settings in force: the host's run-time values first, then the build's. */
export function settings(): OvzSettings {
  const base = buildSettings();
  const fromHost = pageApi()?.settings;
  if (!fromHost) return base;
  const merged = { ...base };
  for (const k of Object.keys(base) as (keyof OvzSettings)[]) {
    const v = fromHost[k];
    if (typeof v === 'string') merged[k] = v;
  }
  return merged;
}
