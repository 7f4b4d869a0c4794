// A scripted vendor service behind the mocked `bridgedFetch`, for the device unit tests.
import { vi } from 'vitest';

export type Reply = { status?: number; body: unknown } | Error | 'hang';

export interface Call {
  url: string;
  path: string;
  init: RequestInit;
  timeout: number | undefined;
  at: number;
}

export interface FakeService {
  calls: Call[];
  /** the reply for a path (without the base URL and query); a function is asked per call */
  routes: Record<string, Reply | ((call: Call) => Reply)>;
  callsTo(path: string): Call[];
}

export const BASE = 'https://api.orvenza.tv/';

/** Installs the fake on the (mocked) bridgedFetch of a freshly imported net module. */
export function installFakeService(bridgedFetch: unknown): FakeService {
  const svc: FakeService = {
    calls: [],
    routes: {},
    callsTo: (path) => svc.calls.filter((c) => c.path === path),
  };
  vi.mocked(bridgedFetch as (u: string, i?: RequestInit, t?: number) => Promise<Response>).mockImplementation(
    (url: string, init: RequestInit = {}, timeout?: number) => {
      const path = url.replace(BASE, '').replace(/\?.*$/, '');
      const call: Call = { url, path, init, timeout, at: Date.now() };
      svc.calls.push(call);
      const route = svc.routes[path];
      const reply = typeof route === 'function' ? route(call) : (route ?? new TypeError('Failed to fetch'));
      if (reply === 'hang') {
        return new Promise<Response>((_, reject) => {
          init.signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
        });
      }
      if (reply instanceof Error) return Promise.reject(reply);
      const text = typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body);
      return Promise.resolve(new Response(text, { status: reply.status ?? 200 }));
    },
  );
  return svc;
}

export const ok = (data: unknown): Reply => ({ body: { success: true, data } });
export const playlist = (id: number | string, url: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: `P${id}`,
  url,
  type: 'xc',
  ...extra,
});
export const DEMO_URL = 'http://orvenza.tv/get.php?username=demo&password=demo';
export const OWN_URL = 'http://panel.example:8080/get.php?username=ana&password=s3cret&type=m3u_plus';
