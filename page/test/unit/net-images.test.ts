import { afterEach, describe, expect, it, vi } from 'vitest';

type G = { appNative?: unknown; __OVZ__?: unknown };
const g = globalThis as unknown as G;

// The fetch-scheme base is memoised per page, so each case loads the module afresh.
async function loadNet() {
  vi.resetModules();
  return import('../../src/core/net');
}

afterEach(() => {
  delete g.appNative;
  delete g.__OVZ__;
});

const refused = [
  '',
  '   ',
  'ftp://cdn.example/a.png',
  'data:image/png;base64,AAAA',
  'javascript:alert(1)',
  'http://127.0.0.1/a.png',
  'http://192.168.1.5/logo.png',
  'http://localhost/x.png',
];

describe('remote image addresses', () => {
  it.each(refused)('load nothing for %j, inside the host or not', async (url) => {
    const net = await loadNet();
    expect(net.remoteImageSrc(url)).toBe('');
    g.appNative = { available: true };
    g.__OVZ__ = { convertFileSrc: (path: string, scheme?: string) => `${scheme}://localhost/${path}` };
    expect((await loadNet()).remoteImageSrc(url)).toBe('');
  });

  it('go through the fetch scheme inside the desktop host', async () => {
    g.appNative = { available: true };
    g.__OVZ__ = { convertFileSrc: (path: string, scheme?: string) => `${scheme}://localhost/${path}` };
    const net = await loadNet();
    expect(net.remoteImageSrc(' http://cdn.example/logos/a b.png?x=1&y=2 ')).toBe(
      'ovzfetch://localhost/?u=' + encodeURIComponent('http://cdn.example/logos/a b.png?x=1&y=2'),
    );
    expect(net.remoteImageSrc('https://cdn.example/p.jpg')).toBe('ovzfetch://localhost/?u=https%3A%2F%2Fcdn.example%2Fp.jpg');
  });

  it('stay direct on a television or in a plain browser', async () => {
    const net = await loadNet();
    expect(net.remoteImageSrc('http://cdn.example/a.png')).toBe('http://cdn.example/a.png');
    g.appNative = { available: false };
    expect((await loadNet()).remoteImageSrc('https://cdn.example/p.jpg')).toBe('https://cdn.example/p.jpg');
  });
});
