import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadM3uChannels } from './model';

afterEach(() => vi.unstubAllGlobals());

describe('a plain list downloaded on the page', () => {
  it('fails when the host reports the transfer cut short, instead of showing no channels', async () => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => new Response('transfer closed with 812 bytes remaining to read', { status: 599 })),
    );
    await expect(loadM3uChannels('http://lists.example/tv.m3u')).rejects.toThrow('HTTP 599: transfer closed with 812 bytes remaining');
  });
});
