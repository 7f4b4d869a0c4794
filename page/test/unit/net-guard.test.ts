import { afterEach, describe, expect, it, vi } from 'vitest';
import { isPrivateHost, isPrivateIpv4, isPrivateIpv6, isSafeRemoteUrl, parseLegacyIpv4, setAllowedHost } from '../../src/core/net';

afterEach(() => {
  setAllowedHost('');
  delete (globalThis as { appNative?: unknown }).appNative;
});

describe('legacy IPv4 literals', () => {
  it.each([
    ['127.0.0.1', [127, 0, 0, 1]],
    ['0x7f.1', [127, 0, 0, 1]],
    ['0x7F.0.0.1', [127, 0, 0, 1]],
    ['2130706433', [127, 0, 0, 1]],
    ['017700000001', [127, 0, 0, 1]],
    ['10.1', [10, 0, 0, 1]],
    ['192.168.257', [192, 168, 1, 1]],
    ['0300.0250.1.1', [192, 168, 1, 1]],
    ['08.1.1.1', [8, 1, 1, 1]],
    ['0', [0, 0, 0, 0]],
    ['4294967295', [255, 255, 255, 255]],
  ])('reads %s', (host, octets) => {
    expect(parseLegacyIpv4(host)).toEqual(octets);
  });

  it.each(['1.2.3.256', '1.2.65536', '256.1', '4294967296', '1..2', '1.2.3.4.5', 'example.com', '0x', '1.2.3.4a', ''])(
    'rejects %s as no IPv4 literal',
    (host) => {
      expect(parseLegacyIpv4(host)).toBeNull();
    },
  );
});

describe('private address tables', () => {
  it.each([
    [[0, 1, 2, 3], true],
    [[10, 0, 0, 1], true],
    [[127, 9, 9, 9], true],
    [[100, 64, 0, 1], true],
    [[100, 127, 255, 255], true],
    [[100, 128, 0, 1], false],
    [[100, 63, 0, 1], false],
    [[169, 254, 1, 1], true],
    [[169, 253, 1, 1], false],
    [[172, 16, 0, 1], true],
    [[172, 31, 0, 1], true],
    [[172, 32, 0, 1], false],
    [[192, 168, 0, 1], true],
    [[192, 169, 0, 1], false],
    [[198, 18, 0, 1], true],
    [[198, 19, 0, 1], true],
    [[198, 20, 0, 1], false],
    [[224, 0, 0, 1], true],
    [[255, 255, 255, 255], true],
    [[203, 0, 113, 7], false],
    [[8, 8, 8, 8], false],
  ])('IPv4 %j private: %s', (octets, expected) => {
    expect(isPrivateIpv4(octets)).toBe(expected);
  });

  it.each([
    ['::', true],
    ['::1', true],
    ['0:0:0:0:0:0:0:1', true],
    ['fc00::1', true],
    ['fd12:3456::1', true],
    ['fe80::1%eth0', true],
    ['febf::1', true],
    ['fec0::1', true],
    ['fe7f::1', false],
    ['::ffff:c0a8:101', true],
    ['::ffff:808:808', false],
    ['::ffff:127.0.0.1', true],
    ['::ffff:8.8.8.8', false],
    ['::ffff:999.1.1.1', true],
    ['::0:a00:1', true],
    ['::7f00:1', true],
    ['::1:2:3', true],
    ['::ffff:zz', true],
    ['2001:db8::1', false],
    ['2606:4700::1111', false],
  ])('IPv6 %s private: %s', (addr, expected) => {
    expect(isPrivateIpv6(addr)).toBe(expected);
  });

  it.each([
    ['', true],
    ['localhost', true],
    ['LocalHost.', true],
    ['app.localhost', true],
    ['printer.local', true],
    ['[::1]', true],
    ['0x7f.1', true],
    ['2130706433', true],
    ['192.168.1.1', true],
    ['203.0.113.5', false],
    ['panel.example.com', false],
    ['[2001:db8::1]', false],
  ])('host %j private: %s', (host, expected) => {
    expect(isPrivateHost(host)).toBe(expected);
  });
});

describe('safe remote URLs', () => {
  it.each([
    ['http://0x7f.1/get.php', false],
    ['http://2130706433/', false],
    ['http://[::1]:8080/', false],
    ['http://[::ffff:c0a8:101]/', false],
    ['http://tv.local/list.m3u', false],
    ['ftp://panel.example.com/list', false],
    ['file:///etc/passwd', false],
    ['http://256.1.1.1/', false],
    ['rtmp://0x7f.1/live/x', false],
    ['rtsp://10.0.0.2/stream', false],
    ['http://panel.example.com:8080/player_api.php?username=a', true],
    ['HTTPS://Panel.Example.com/', true],
    ['rtmps://cdn.example.com/app/stream', true],
    ['http://203.0.113.9/live.ts', true],
    ['not a url', false],
  ])('%s is safe: %s', (url, expected) => {
    expect(isSafeRemoteUrl(url)).toBe(expected);
  });

  it('accepts a private panel only while it is the allowed host', () => {
    expect(isSafeRemoteUrl('http://192.168.1.20:8080/player_api.php')).toBe(false);
    setAllowedHost('192.168.1.20');
    expect(isSafeRemoteUrl('http://192.168.1.20:8080/player_api.php')).toBe(true);
    expect(isSafeRemoteUrl('http://192.168.1.21/')).toBe(false);
    setAllowedHost('Box.Local');
    expect(isSafeRemoteUrl('http://box.local/list.m3u')).toBe(true);
    expect(isSafeRemoteUrl('http://192.168.1.20:8080/player_api.php')).toBe(false);
  });

  it('forwards the allowed host to the bridge in lower case and survives a throwing bridge', () => {
    const calls: unknown[] = [];
    (globalThis as { appNative?: unknown }).appNative = { available: true, setAllowedHost: (h: string) => calls.push(h) };
    setAllowedHost('Panel.LAN');
    setAllowedHost(undefined);
    expect(calls).toEqual(['panel.lan', '']);
    (globalThis as { appNative?: unknown }).appNative = {
      available: true,
      setAllowedHost: vi.fn(() => {
        throw new Error('gone');
      }),
    };
    expect(() => setAllowedHost('x.local')).not.toThrow();
    expect(isSafeRemoteUrl('http://x.local/')).toBe(true);
  });
});
