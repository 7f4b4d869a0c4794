import { describe, expect, it } from 'vitest';
import {
  allowedHostFor,
  chooseLine,
  describeLine,
  isDemoUrl,
  lineFromPlaylist,
  lineKey,
  normalisePlaylists,
  onlyDemoLines,
  publishDiagnostics,
  type Line,
} from '../../src/core/device';
import { allowedHostName, setAllowedHost } from '../../src/core/net';
import { DEMO_URL, OWN_URL, playlist } from './device-fake-service';

const lines = (...raw: unknown[]): Line[] => normalisePlaylists(raw).map(lineFromPlaylist);

describe('playlist normalisation', () => {
  it('keeps entries with a URL, in order, and converts each field by its rule', () => {
    const records = normalisePlaylists([
      { id: '17', name: 'Acasa', url: 'http://a/x.m3u', type: 'm3u', protected: 1 },
      { id: 3, url: 'http://b/', type: 'XC' },
      { id: 'abc', name: 5, url: 'http://c/', type: 'm3u8' },
      { id: 4, name: 'no url' },
      { id: 5, url: '' },
      { id: 6, url: 42 },
      'http://d/',
      null,
      { id: Infinity, url: 'http://e/' },
    ]);
    expect(records).toEqual([
      { id: 17, name: 'Acasa', url: 'http://a/x.m3u', type: 'm3u', protected: true },
      { id: 3, name: '', url: 'http://b/', type: 'xc', protected: false },
      { id: 0, name: '', url: 'http://c/', type: 'xc', protected: false },
      { id: 0, name: '', url: 'http://e/', type: 'xc', protected: false },
    ]);
    expect(normalisePlaylists({ 0: { url: 'x' } })).toEqual([]);
  });

  it('reads an Xtream playlist as an account and everything else as an M3U list', () => {
    const [xc, noUser, m3u] = lines(
      playlist(1, OWN_URL),
      playlist(2, 'http://panel.example/get.php?password=x'),
      playlist(3, 'http://list.example/tv.m3u?username=a&password=b', { type: 'm3u' }),
    );
    expect(xc.kind).toBe('xc');
    expect(xc.session).toEqual({ baseUrl: 'http://panel.example:8080/', username: 'ana', password: 's3cret' });
    expect(lineKey(xc)).toBe('http://panel.example:8080/|ana');
    expect(noUser).toMatchObject({ kind: 'm3u', url: 'http://panel.example/get.php?password=x' });
    expect(m3u.kind).toBe('m3u');
    expect(lineKey(m3u)).toBe('http://list.example/tv.m3u?username=a&password=b');
  });

  it('reads playlists without granting any host the private-address exception', () => {
    setAllowedHost('');
    const [first, second, list] = lines(
      playlist(1, 'http://first.example/?username=a&password=b'),
      playlist(2, 'http://second.example/?username=a&token=t'),
      playlist(3, 'http://192.168.1.5/tv.m3u', { type: 'm3u' }),
    );
    expect(allowedHostName()).toBe('');
    expect([first, second, list, null].map(allowedHostFor)).toEqual(['first.example', 'second.example', '', '']);
  });
});

describe('demo lines', () => {
  it.each([
    ['http://orvenza.tv/get.php?username=d&password=d', true],
    ['https://WWW.Orvenza.TV:8080/list', true],
    ['http://orvenza.tv', true],
    ['http://orvenza.tv#x', true],
    ['http://api.orvenza.tv/list', false],
    ['http://orvenza.tv.evil.example/list', false],
    ['http://user@orvenza.tv/list', false],
    ['orvenza.tv/list', false],
  ])('%s is a demo URL: %s', (url, demo) => {
    expect(isDemoUrl(url)).toBe(demo);
  });

  it('needs at least one line, all of them demo lines, for only demo lines', () => {
    expect(onlyDemoLines([])).toBe(false);
    expect(onlyDemoLines(lines(playlist(1, DEMO_URL), playlist(2, 'http://www.orvenza.tv/x.m3u')))).toBe(true);
    expect(onlyDemoLines(lines(playlist(1, DEMO_URL), playlist(2, OWN_URL)))).toBe(false);
  });
});

describe('line choice', () => {
  const demo = playlist(1, DEMO_URL);
  const own = playlist(2, OWN_URL);
  const other = playlist(3, 'http://list.example/b.m3u', { type: 'm3u' });

  it.each([
    ['the saved line at start', [demo, own, other], null, '3', 3],
    ['the first own line when the saved id is gone', [demo, own, other], null, '99', 2],
    ['the first own line when nothing was saved', [demo, own, other], null, null, 2],
    ['the first line when only demo lines exist', [demo, playlist(4, 'http://www.orvenza.tv/b')], null, '99', 1],
    ['the default when the current line disappeared', [demo, other], 2, null, 3],
    ['the new own line while the demo list is current and nothing was chosen', [demo, own], 1, null, 2],
    ['the demo list when the user chose it', [demo, own], 1, '1', 1],
  ])('gives %s', (_case, raw, currentId, savedId, expectedId) => {
    const all = lines(...raw);
    const current = currentId === null ? null : lines(...raw, playlist(currentId, currentId === 2 ? OWN_URL : DEMO_URL)).at(-1)!;
    expect(chooseLine(all, current, savedId)?.playlist.id).toBe(expectedId);
  });

  it('keeps the same object for an unchanged line and replaces a renamed one', () => {
    const current = lines(demo, own)[1];
    const unchanged = chooseLine(lines(demo, own), current, '2');
    expect(unchanged).toBe(current);
    const renamed = chooseLine(lines(demo, { ...own, name: 'Noua' }), current, '2');
    expect(renamed).not.toBe(current);
    expect(renamed?.playlist.name).toBe('Noua');
    expect(chooseLine([], null, null)).toBeNull();
  });
});

describe('diagnostics', () => {
  it('publishes window.__DIAG with secrets masked', () => {
    const all = lines(
      playlist(2, 'http://panel.example:8080/get.php?username=ana&password=s3cret&type=m3u'),
      playlist(3, 'http://p.example/?username=u&token=abc#frag'),
      playlist(4, 'http://l.example/x.m3u?PASS=zz&b=1', { type: 'm3u' }),
    );
    publishDiagnostics(all, all[0], '2');
    const report = (window as unknown as { __DIAG: () => Record<string, unknown> }).__DIAG();
    expect(report).toEqual({
      liniaSalvata: '2',
      activa: describeLine(all[0]),
      toate: all.map(describeLine),
    });
    expect(describeLine(all[0])).toEqual({
      id: 2,
      nume: 'P2',
      tipDeclarat: 'xc',
      interpretatCa: 'xc',
      url: 'http://panel.example:8080/get.php?username=ana&password=***&type=m3u',
      baseUrl: 'http://panel.example:8080/',
      username: 'ana',
      areParola: true,
      areToken: false,
    });
    expect(describeLine(all[1])).toMatchObject({ url: 'http://p.example/?username=u&token=***#frag', areParola: false, areToken: true });
    expect(describeLine(all[2])).toEqual({
      id: 4,
      nume: 'P4',
      tipDeclarat: 'm3u',
      interpretatCa: 'm3u',
      url: 'http://l.example/x.m3u?PASS=***&b=1',
    });
  });
});
