import { DEFAULT_PREFS, setPrefs } from '../../core/store';
import { act, m3uLine, mountReact, readyDevice } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { entryAvailability, firstEntry, groupPairCode, type EntryId } from './entries';
import { Home } from './Home';

describe('home entries on the current line', () => {
  const panelOnly: EntryId[] = ['movies', 'series', 'catchup'];

  it.each([
    ['card', 'movies', false, { dimmed: true, navigable: false, acts: false }],
    ['button', 'catchup', false, { dimmed: true, navigable: false, acts: false }],
    ['button', 'epg', false, { dimmed: false, navigable: true, acts: true }],
    ['big', 'series', false, { dimmed: true, navigable: false, acts: false }],
    ['row', 'epg', false, { dimmed: false, navigable: true, acts: true }],
    ['card', 'live', false, { dimmed: false, navigable: true, acts: true }],
    ['button', 'reload', false, { dimmed: false, navigable: true, acts: true }],
    ['card', 'movies', true, { dimmed: false, navigable: true, acts: true }],
    ['row', 'epg', true, { dimmed: false, navigable: true, acts: true }],
  ] as const)('a %s %s on an Xtream line (%s) is %j', (place, id, xtream, expected) => {
    expect(entryAvailability(id, place, xtream)).toEqual(expected);
  });

  it('puts the first focus on the remembered card only where it can take focus', () => {
    expect(firstEntry('cards', 'series', true)).toBe('series');
    expect(firstEntry('cards', 'series', false)).toBe('live');
    expect(firstEntry('classic', 'movies', true)).toBe('live');
  });

  function renderHome(style: 'cards' | 'classic' | 'tint', isXtream: boolean, open = vi.fn()) {
    act(() => setPrefs({ homeStyle: style }));
    const device = readyDevice([m3uLine(2, 'https://lists.example.com/mine.m3u')]);
    const props: ScreenProps = { device, isXtream, section: 'general', firstTile: 'live', open, goHome: () => {} };
    return { view: mountReact(<Home {...props} />), open };
  }
  const entry = (id: EntryId) => document.querySelectorAll<HTMLElement>(`[data-entry="${id}"]`);

  afterEach(() => {
    document.body.innerHTML = '';
    setPrefs({ ...DEFAULT_PREFS });
  });

  it('in the cards style on an M3U line, the panel-only entries are dimmed and out of reach', () => {
    const { view } = renderHome('cards', false);
    for (const id of panelOnly) {
      const el = entry(id)[0];
      expect(el.hasAttribute('data-sn'), id).toBe(false);
      expect(el.getAttribute('aria-disabled'), id).toBe('true');
    }
    expect(entry('live')[0].hasAttribute('data-sn')).toBe(true);
    expect(entry('live')[0].hasAttribute('data-sn-autofocus')).toBe(true);
    view.unmount();
  });

  it('in the classic style on an M3U line, the guide row opens the guide, whose list may have XMLTV guides', () => {
    const { view, open } = renderHome('classic', false);
    const guide = entry('epg')[0];
    expect(guide.hasAttribute('data-sn')).toBe(true);
    expect(guide.getAttribute('aria-disabled')).not.toBe('true');
    act(() => entry('catchup')[0].click());
    expect(open).not.toHaveBeenCalled();
    act(() => guide.click());
    expect(open).toHaveBeenCalledWith('epg', undefined);
    expect(entry('movies')[0].hasAttribute('data-sn')).toBe(false);
    act(() => entry('contact')[0].click());
    expect(open).toHaveBeenCalledWith('settings', 'contact');
    view.unmount();
  });

  it.each(['cards', 'classic', 'tint'] as const)('in the %s style on an Xtream line every entry is there once and navigable', (style) => {
    const { view } = renderHome(style, true);
    const ids: EntryId[] = [
      'live',
      'movies',
      'series',
      'catchup',
      'playlists',
      'favorites',
      'epg',
      'account',
      'settings',
      'search',
      'reload',
    ];
    if (style !== 'cards') ids.push('contact');
    for (const id of ids) {
      expect(entry(id).length, id).toBe(1);
      expect(entry(id)[0].hasAttribute('data-sn'), id).toBe(true);
    }
    expect(document.querySelector('[data-sn-id="home-addlist"]')).not.toBeNull();
    expect(document.querySelector('[data-sn-id="home-exit"]')).not.toBeNull();
    view.unmount();
  });
});

describe('pair code', () => {
  it.each([
    ['AB12CD34', 'AB12 CD34'],
    ['ABCDE', 'ABCD E'],
    ['', ''],
  ])('%j is shown as %j', (code, shown) => {
    expect(groupPairCode(code)).toBe(shown);
  });
});
