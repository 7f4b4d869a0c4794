import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type StoreModule = typeof import('./index');

// Stores are read once per page: a fresh module copy stands for a new page.
async function pageWith(stored: Record<string, string>): Promise<StoreModule> {
  localStorage.clear();
  for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
  vi.resetModules();
  return import('./index');
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-12-01T12:00:00Z'));
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('playback preferences', () => {
  it.each([
    ['missing key', null],
    ['corrupt JSON', '{"aspect":'],
    ['a JSON array', '[1,2]'],
  ])('reads defaults from a %s', async (_case, text) => {
    const s = await pageWith(text === null ? {} : { playback_prefs: text });
    expect(s.getPrefs()).toEqual(s.DEFAULT_PREFS);
  });

  it('keeps allowed values and replaces every other value by its default', async () => {
    const s = await pageWith({
      playback_prefs: JSON.stringify({
        aspect: 'stretch',
        previewRapid: 'false',
        subScale: 'large',
        streamFormat: 'ts',
        audioLang: 'deu',
        subLang: 'klingon',
        vodSort: 'rating',
      }),
    });
    expect(s.getPrefs()).toMatchObject({
      aspect: 'fit',
      previewRapid: true,
      subScale: 'large',
      streamFormat: 'ts',
      audioLang: 'deu',
      subLang: 'off',
      vodSort: 'rating',
    });
  });

  it('takes the stored home style only when the user chose it', async () => {
    let s = await pageWith({ playback_prefs: JSON.stringify({ homeStyle: 'classic' }) });
    expect(s.getPrefs()).toMatchObject({ homeStyle: 'cards', homeStylePick: false });
    s = await pageWith({ playback_prefs: JSON.stringify({ homeStyle: 'classic', homeStylePick: 'yes' }) });
    expect(s.getPrefs()).toMatchObject({ homeStyle: 'cards', homeStylePick: false });
    s = await pageWith({ playback_prefs: JSON.stringify({ homeStyle: 'tint', homeStylePick: true }) });
    expect(s.getPrefs()).toMatchObject({ homeStyle: 'tint', homeStylePick: true });
  });

  it('merges a change, stores the whole object, tells listeners and marks a home style as chosen', async () => {
    const s = await pageWith({ playback_prefs: JSON.stringify({ aspect: 'zoom' }) });
    const heard = vi.fn();
    s.subscribePrefs(heard);
    s.setPrefs({ homeStyle: 'classic' });
    expect(heard).toHaveBeenCalledTimes(1);
    const stored = JSON.parse(localStorage.getItem('playback_prefs')!);
    expect(stored).toEqual({ ...s.DEFAULT_PREFS, aspect: 'zoom', homeStyle: 'classic', homeStylePick: true });

    const next = await pageWith({ playback_prefs: localStorage.getItem('playback_prefs')! });
    expect(next.getPrefs().homeStyle).toBe('classic');
  });

  it('keeps working in memory when storage refuses writes', async () => {
    const s = await pageWith({});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    s.setPrefs({ subScale: 'small' });
    expect(s.getPrefs().subScale).toBe('small');
  });

  it.each([
    ['fit', 720, 576, 'fill'],
    ['zoom', 704, 480, 'fill'],
    ['fit', 352, 576, 'fill'],
    ['fit', 1280, 720, 'contain'],
    ['zoom', 1280, 720, 'cover'],
    ['fill', 1920, 1080, 'fill'],
    ['fit', 720, 720, 'contain'],
  ] as const)('fits a %s %i×%i video with "%s"', async (aspect, w, h, fit) => {
    const s = await pageWith({});
    expect(s.videoFit(aspect, w, h)).toBe(fit);
  });

  it('derives the preview delay and subtitle size from the preferences', async () => {
    const s = await pageWith({ playback_prefs: JSON.stringify({ previewRapid: false, subScale: 'large' }) });
    expect(s.previewDelay()).toBe(700);
    expect(s.subtitleSize()).toBe('5.2vh');
    s.setPrefs({ previewRapid: true, subScale: 'small' });
    expect(s.previewDelay()).toBe(350);
    expect(s.subtitleSize()).toBe('2.6vh');
    expect(s.subtitleSize('normal')).toBe('3.6vh');
  });

  it('redraws a component that uses the preferences', async () => {
    const s = await pageWith({});
    const seen: string[] = [];
    function Probe() {
      seen.push(s.usePrefs().aspect);
      return null;
    }
    const root = createRoot(document.createElement('div'));
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    await act(async () => root.render(createElement(Probe)));
    await act(async () => s.setPrefs({ aspect: 'zoom' }));
    expect(seen.at(-1)).toBe('zoom');
    await act(async () => root.unmount());
  });
});

describe('continue watching', () => {
  const entry = (id: number, kind: 'movie' | 'episode' = 'movie') => ({
    kind,
    id,
    name: `T${id}`,
    url: `http://p.example/movie/u/p/${id}.mp4`,
    positionMs: 60000,
    durationMs: 600000,
  });

  it('keeps the newest 15, newest first, and moves a saved item to the front', async () => {
    const s = await pageWith({});
    for (let i = 1; i <= 15; i++) {
      vi.setSystemTime(1_000_000 + i);
      s.saveResume(entry(i));
    }
    s.saveResume(entry(16));
    let ids = s.getResumeList().map((e) => e.id);
    expect(ids).toHaveLength(15);
    expect(ids[0]).toBe(16);
    expect(ids).not.toContain(1);

    vi.setSystemTime(5_000_000);
    s.saveResume({ ...entry(8), positionMs: 90000 });
    ids = s.getResumeList().map((e) => e.id);
    expect(ids.slice(0, 3)).toEqual([8, 16, 15]);
    expect(ids.filter((id) => id === 8)).toHaveLength(1);
    expect(s.findResume('movie', '8')).toMatchObject({ positionMs: 90000, savedAt: 5_000_000 });

    const next = await pageWith({ continue_watching: localStorage.getItem('continue_watching')! });
    expect(next.getResumeList().map((e) => e.id)).toEqual(ids);
  });

  it('removes and clears by kind, storing and notifying only on a real change', async () => {
    const s = await pageWith({});
    s.saveResume(entry(1));
    s.saveResume(entry(2, 'episode'));
    s.saveResume(entry(3, 'episode'));
    const heard = vi.fn();
    s.subscribeResume(heard);

    s.removeResume('movie', 99);
    s.clearResume('movie');
    s.clearResume('movie');
    expect(heard).toHaveBeenCalledTimes(1);
    expect(s.countResume('movie')).toBe(0);
    expect(s.countResume('episode')).toBe(2);

    s.removeResume('episode', 2);
    expect(heard).toHaveBeenCalledTimes(2);
    expect(s.findResume('episode', 2)).toBeUndefined();
  });

  it('keeps only readable entries of a known kind', async () => {
    const s = await pageWith({
      continue_watching: JSON.stringify([entry(1), { kind: 'live', id: 2 }, null, 'x', entry(3, 'episode')]),
    });
    expect(s.getResumeList().map((e) => e.id)).toEqual([1, 3]);
    const broken = await pageWith({ continue_watching: '[{"kind":' });
    expect(broken.getResumeList()).toEqual([]);
  });
});

describe('live favourites and hidden groups', () => {
  it('round-trips favourites in insertion order and reads a corrupt value as empty', async () => {
    const s = await pageWith({});
    s.saveLiveFavourites(new Set(['42', 'm3', '7']));
    expect(localStorage.getItem('fav_live')).toBe('["42","m3","7"]');
    expect([...s.loadLiveFavourites()]).toEqual(['42', 'm3', '7']);
    localStorage.setItem('fav_live', '{"42":true}');
    expect(s.loadLiveFavourites().size).toBe(0);
  });

  it('toggles groups per line, shows all again, and bumps the version on every change', async () => {
    const s = await pageWith({});
    const line = 'http://p.example/|ana';
    const v0 = s.hiddenGroupsVersion();
    s.toggleGroupHidden(line, '5');
    s.toggleGroupHidden(line, '9');
    s.toggleGroupHidden('http://list.example/a.m3u', 'News');
    expect(s.isGroupHidden(line, '5')).toBe(true);
    s.toggleGroupHidden(line, '5');
    expect(s.hiddenGroups(line)).toEqual(['9']);
    expect(s.hiddenGroupsVersion()).toBe(v0 + 4);

    s.showAllGroups(line);
    s.showAllGroups(line);
    expect(s.hiddenGroupsVersion()).toBe(v0 + 5);
    expect(JSON.parse(localStorage.getItem('hidden_cats')!)).toEqual({ 'http://list.example/a.m3u': ['News'] });
  });

  it('reads a corrupt hidden-groups value as empty', async () => {
    const s = await pageWith({ hidden_cats: '["5"]' });
    expect(s.hiddenGroups('any')).toEqual([]);
    const t = await pageWith({ hidden_cats: 'not json' });
    expect(t.isGroupHidden('any', '5')).toBe(false);
    expect(t.hiddenGroups('toString')).toEqual([]);
  });
});
