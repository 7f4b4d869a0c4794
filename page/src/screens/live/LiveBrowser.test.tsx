import type { Line } from '../../core/device';
import type { EpgEntry } from '../../core/epg';
import { PanelError, type XtreamSession } from '../../core/xtream';
import { DEFAULT_PREFS, setPrefs } from '../../core/store';
import { installNavigator, resetNavState } from '../../nav';
import type { PlayerProps } from '../player/types';
import { act, m3uLine, mountReact, readyDevice } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { getToasts, resetToasts } from '../toasts';
import { FavouritesBrowser, LiveBrowser } from './LiveBrowser';

const fake = vi.hoisted(() => ({
  cats: undefined as undefined | (() => Promise<unknown>),
  streams: undefined as undefined | (() => Promise<unknown>),
  epgCache: new Map<string, EpgEntry[]>(),
  epgAsked: [] as number[],
  players: [] as PlayerProps[],
  mounts: 0,
}));

vi.mock('../../core/xtream', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/xtream')>();
  return {
    ...orig,
    cachedCatalogue: {
      ...orig.cachedCatalogue,
      liveCategories: () => fake.cats!(),
      liveStreams: () => fake.streams!(),
    },
  };
});

vi.mock('../../core/epg', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/epg')>();
  return {
    ...orig,
    cachedShortEpg: (_line: string, sid: number) => fake.epgCache.get(String(sid)),
    shortEpgFor: async (_s: unknown, _line: string, sid: number) => {
      fake.epgAsked.push(sid);
      const list = fake.epgCache.get(String(sid)) ?? [];
      fake.epgCache.set(String(sid), list);
      return list;
    },
  };
});

// An M3U line's list, from its text as the loader would parse it.
const lists = vi.hoisted(() => ({ text: '' }));
vi.mock('../../core/m3u', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/m3u')>();
  return { ...orig, loadM3uChannels: async () => orig.m3uChannels(orig.parseM3u(lists.text)) };
});

// The player records what it was given and stays open until the test closes it.
vi.mock('../player/PlayerScreen', async () => {
  const { useEffect } = await import('react');
  return {
    PlayerScreen(props: PlayerProps) {
      fake.players.push(props);
      useEffect(() => {
        fake.mounts++;
      }, []);
      return <div data-testid="player" />;
    },
  };
});

const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' };
const xcLine: Line = {
  kind: 'xc',
  session,
  playlist: { id: 7, name: 'panel', url: 'http://panel.example.com/get.php', type: 'xc', protected: false },
};

function catalogue(cats: unknown[], streams: unknown[]) {
  fake.cats = () => Promise.resolve(cats);
  fake.streams = () => Promise.resolve(streams);
}

const manyStreams = (cat: string, n: number, from = 1000) =>
  Array.from({ length: n }, (_, i) => ({ stream_id: from + i, name: `Ch ${i + 1}`, category_id: cat, num: i + 1 }));

const baseCats = [
  { category_id: 'x', category_name: 'XXX Night' },
  { category_id: 'n', category_name: 'News' },
  { category_id: 's', category_name: 'Sport' },
];
const baseStreams = [
  { stream_id: 1, name: 'Night One', category_id: 'x' },
  { stream_id: 2, name: 'News One', category_id: 'n' },
  { stream_id: 3, name: 'News Two', category_id: 'n', tv_archive: 1 },
  { stream_id: 4, name: 'News Three', category_id: 'n' },
  { stream_id: 5, name: 'Sport One', category_id: 's' },
];

let uninstall: () => void;
let open: ReturnType<typeof vi.fn<ScreenProps['open']>>;
let goHome: ReturnType<typeof vi.fn<() => void>>;

beforeEach(() => {
  vi.useFakeTimers();
  resetNavState();
  resetToasts();
  uninstall = installNavigator();
  localStorage.clear();
  fake.epgCache.clear();
  fake.epgAsked.length = 0;
  fake.players.length = 0;
  fake.mounts = 0;
  open = vi.fn<ScreenProps['open']>();
  goHome = vi.fn<() => void>();
  catalogue(baseCats, baseStreams);
});
afterEach(() => {
  uninstall();
  document.body.innerHTML = '';
  setPrefs({ ...DEFAULT_PREFS });
  vi.useRealTimers();
});

async function mount(favourites = false) {
  const props: ScreenProps = { device: readyDevice([xcLine]), isXtream: true, section: 'general', firstTile: 'live', open, goHome };
  const Screen = favourites ? FavouritesBrowser : LiveBrowser;
  const view = mountReact(<Screen {...props} />);
  await settle(0);
  return view;
}

/** Lets promises resolve and timers up to `ms` run, inside act. */
async function settle(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const rows = () => [...document.querySelectorAll<HTMLElement>('[data-ch]')];
const rowTitles = () => rows().map((r) => r.querySelector('.lv-ch__title')!.textContent);
const group = (id: string) => document.querySelector<HTMLElement>(`[data-group="${id}"]`)!;
const selectedGroup = () => document.querySelector('[data-group][aria-selected="true"]')?.getAttribute('data-group');
const lastPlayer = () => fake.players[fake.players.length - 1];
const key = (type: 'keydown' | 'keyup', k: string, init: KeyboardEventInit = {}) =>
  act(
    () =>
      void (document.activeElement ?? document.body).dispatchEvent(
        new KeyboardEvent(type, { key: k, bubbles: true, cancelable: true, ...init }),
      ),
  );

describe('live browser', () => {
  it('opens on the first group that is not adult, with the lock mark on the adult one', async () => {
    const view = await mount();
    expect(selectedGroup()).toBe('n');
    expect(rowTitles()).toEqual(['News One', 'News Two', 'News Three']);
    expect(group('x').textContent).toContain('🔒 XXX Night');
    expect(group('x').getAttribute('aria-label')).toMatch(/locked/);
    expect([...document.querySelectorAll('[data-group]')].map((g) => g.querySelector('.lv-group__count')!.textContent)).toEqual([
      '0',
      '4',
      '1',
      '3',
      '1',
    ]);
    view.unmount();
  });

  it('the favourites route starts on the favourites group', async () => {
    localStorage.setItem('fav_live', JSON.stringify(['5']));
    const view = await mount(true);
    expect(selectedGroup()).toBe('__fav__');
    expect(rowTitles()).toEqual(['Sport One']);
    view.unmount();
  });

  it('choosing an adult group asks for the PIN and keeps the current group', async () => {
    const view = await mount();
    act(() => group('x').click());
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    expect(selectedGroup()).toBe('n');
    view.unmount();
  });

  it('a chosen group is selected and its first channel takes focus 60 ms later', async () => {
    const view = await mount();
    act(() => group('s').click());
    expect(selectedGroup()).toBe('s');
    await settle(59);
    expect(document.activeElement?.getAttribute('data-ch')).not.toBe('5');
    await settle(1);
    expect(document.activeElement?.getAttribute('data-ch')).toBe('5');
    view.unmount();
  });

  it.each([
    [true, 350],
    [false, 700],
  ])('with fast preview %s, asks programmes only for the channel focus rests on for %i ms', async (rapid, wait) => {
    setPrefs({ previewRapid: rapid });
    const view = await mount();
    await settle(wait);
    // The pane starts on the first channel, which settles as well.
    expect(fake.epgAsked).toEqual([2]);
    fake.epgAsked.length = 0;
    for (const r of rows()) {
      act(() => r.focus());
      await settle(100);
    }
    act(() => rows()[1].focus());
    await settle(wait - 1);
    expect(fake.epgAsked).toEqual([]);
    await settle(1);
    expect(fake.epgAsked).toEqual([3]);
    view.unmount();
  });

  it('shows the programme on air in the pane once its list has arrived', async () => {
    const nowS = Math.floor(Date.now() / 1000);
    fake.epgCache.set('2', [
      { start: nowS - 600, stop: nowS + 600, title: 'Evening News' },
      { start: nowS + 600, stop: nowS + 1200, title: 'Weather' },
    ]);
    const view = await mount();
    expect(document.querySelector('.lv-pane__programme')?.textContent).toBe('Evening News');
    expect(document.querySelector('.lv-pane__next')?.textContent).toContain('Weather');
    expect(rows()[0].querySelector('.lv-ch__now')?.textContent).toBe('Evening News');
    view.unmount();
  });

  it('holding Enter on a row toggles the favourite without opening; a short press opens', async () => {
    const view = await mount();
    act(() => rows()[1].focus());
    key('keydown', 'Enter');
    await settle(500);
    key('keyup', 'Enter');
    expect(JSON.parse(localStorage.getItem('fav_live')!)).toEqual(['3']);
    expect(getToasts().map((t) => t.text)).toEqual(['Added to favorites']);
    expect(fake.players).toEqual([]);
    expect(rows()[1].querySelector('.lv-ch__fav')).not.toBeNull();
    expect(group('__fav__').querySelector('.lv-group__count')!.textContent).toBe('1');

    key('keydown', 'Enter');
    await settle(120);
    key('keyup', 'Enter');
    expect(lastPlayer().queueIndex).toBe(1);
    expect(lastPlayer().queue!.map((q) => q.title)).toEqual(['News One', 'News Two', 'News Three']);
    view.unmount();
  });

  it('a mouse click only shows the channel in the pane; a double click opens it', async () => {
    const view = await mount();
    act(() => void rows()[2].dispatchEvent(new MouseEvent('click', { detail: 1, bubbles: true })));
    act(() => rows()[2].focus());
    expect(fake.players).toEqual([]);
    expect(document.querySelector('.lv-pane__title')?.textContent).toBe('News Three');
    expect(rows()[2].getAttribute('aria-selected')).toBe('true');
    act(() => void rows()[2].dispatchEvent(new MouseEvent('dblclick', { detail: 2, bubbles: true })));
    expect(lastPlayer().queueIndex).toBe(2);
    view.unmount();
  });

  it('draws 80 rows at first and 80 more when focus comes within 12 of the end', async () => {
    catalogue([{ category_id: 'big', category_name: 'Big' }], manyStreams('big', 200));
    const view = await mount();
    expect(rows()).toHaveLength(80);
    expect(document.querySelector('.lv-more')?.textContent).toBe('80 of 200 — scroll for more');
    act(() => rows()[67].focus());
    expect(rows()).toHaveLength(80);
    act(() => rows()[68].focus());
    expect(rows()).toHaveLength(160);
    act(() => rows()[150].focus());
    expect(rows()).toHaveLength(200);
    expect(document.querySelector('.lv-more')).toBeNull();
    view.unmount();
  });

  it('grows the loading text with waiting and shows the panel error with a way back', async () => {
    let reject!: (e: unknown) => void;
    fake.streams = () => new Promise((_r, j) => (reject = j));
    const view = await mount();
    const text = () => document.querySelector('.lv-state__text')?.textContent;
    expect(text()).toBe('Loading…');
    await settle(3000);
    expect(text()).toBe('Loading your list — this one is large…');
    await settle(5000);
    expect(text()).toBe('Almost there, a big list takes a moment…');
    reject(new PanelError('http', 'linia nu e autorizata', 401));
    await settle(0);
    expect(document.querySelector('.empty-state__title')?.textContent).toBe('This channel could not be played.');
    expect(document.querySelector('.empty-state__hint')?.textContent).toMatch(/refused the request/);
    act(() => document.querySelector<HTMLElement>('[data-sn-id="live-back"]')!.click());
    expect(goHome).toHaveBeenCalled();
    view.unmount();
  });

  it('colour keys choose favourites, films, series and home', async () => {
    const view = await mount();
    const code = (keyCode: number) =>
      act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { keyCode, bubbles: true, cancelable: true })));
    code(403);
    expect(selectedGroup()).toBe('__fav__');
    code(404);
    code(405);
    expect(open.mock.calls).toEqual([['movies'], ['series']]);
    code(406);
    expect(goHome).toHaveBeenCalledTimes(1);
    view.unmount();
  });
});

describe('with the player open', () => {
  async function play(index: number) {
    const view = await mount();
    act(() => rows()[index].click());
    return view;
  }

  it('hides the browser and gives the player the groups it may switch to', async () => {
    const view = await play(1);
    expect(document.querySelector<HTMLElement>('[data-screen="live"]')!.hidden).toBe(true);
    const p = lastPlayer();
    expect(p.live).toBe(true);
    expect(p.grupaCurenta).toBe('n');
    expect(p.grupe!.map((g) => g.id)).toEqual(['__fav__', '__all__', 'n', 's']);
    expect(p.canaleDin!('s').map((q) => q.title)).toEqual(['Sport One']);
    expect(p.canaleDin!('x')).toEqual([]);
    expect(p.onDeLaInceput).toBeTypeOf('function');
    view.unmount();
  });

  it('publishes a live context that steps and marks the playing channel as the keys do', async () => {
    const view = await play(1);
    let ctx = lastPlayer().liveCtx!;
    expect(ctx).toMatchObject({ subtitle: 'News', favorite: false, hasPrev: true, hasNext: true });

    act(() => ctx.onNext());
    expect(lastPlayer().queueIndex).toBe(2);
    ctx = lastPlayer().liveCtx!;
    expect(ctx).toMatchObject({ hasPrev: true, hasNext: false });
    act(() => ctx.onNext());
    expect(lastPlayer().queueIndex).toBe(2);

    act(() => ctx.onFav());
    ctx = lastPlayer().liveCtx!;
    expect(ctx.favorite).toBe(true);
    expect(JSON.parse(localStorage.getItem('fav_live')!)).toEqual(['4']);
    expect(getToasts().map((t) => t.text)).toEqual(['Added to favorites']);

    // The player's own zapping is followed.
    act(() => lastPlayer().onIndexChange!(0));
    ctx = lastPlayer().liveCtx!;
    expect(ctx).toMatchObject({ favorite: false, hasPrev: false, hasNext: true });
    act(() => ctx.onPrev());
    expect(lastPlayer().queueIndex).toBe(0);
    // One player for the whole opening: stepping does not reopen it.
    expect(fake.mounts).toBe(1);
    view.unmount();
  });

  it('follows a group switch in the player and returns focus to the last channel 60 ms after closing', async () => {
    const view = await play(0);
    const p = lastPlayer();
    act(() => {
      p.onGrupa!('s');
      p.onIndexChange!(0);
    });
    expect(lastPlayer().liveCtx).toMatchObject({ subtitle: 'Sport', hasPrev: false, hasNext: false });
    act(() => lastPlayer().onClose());
    expect(document.querySelector('[data-testid="player"]')).toBeNull();
    expect(selectedGroup()).toBe('s');
    await settle(59);
    expect(document.activeElement?.getAttribute('data-ch')).not.toBe('5');
    await settle(1);
    expect(document.activeElement?.getAttribute('data-ch')).toBe('5');
    view.unmount();
  });

  it('a programme list the player fetches shows on its channel row and in the pane after Back', async () => {
    const view = await play(0);
    // The player zaps; the browser draws the channel, still without a programme list.
    act(() => lastPlayer().onIndexChange!(2));
    await settle(0);
    const nowS = Math.floor(Date.now() / 1000);
    fake.epgCache.set('4', [{ start: nowS - 600, stop: nowS + 600, title: 'Late News' }]);
    await act(async () => {
      await lastPlayer().epgDin!(4);
    });
    act(() => lastPlayer().onClose());
    await settle(60);
    expect(rows()[2].querySelector('.lv-ch__now')?.textContent).toBe('Late News');
    expect(document.querySelector('.lv-pane__programme')?.textContent).toBe('Late News');
    view.unmount();
  });

  it('start over plays the catch-up programme in place of the live player, then returns to live', async () => {
    const view = await play(1);
    const live = lastPlayer();
    const programme: EpgEntry = { start: 1_700_000_000, stop: 1_700_002_700, title: 'Morning Show', startTxt: '2024-05-01 08:00:00' };
    act(() => live.onDeLaInceput!(live.queue![1], programme));
    const cu = lastPlayer();
    expect(cu.live).toBe(false);
    expect(cu.url).toBe('http://panel.example.com/timeshift/u/p/45/2024-05-01:08-00/3.m3u8');
    expect(cu.title).toBe('News Two · Morning Show');
    act(() => cu.onClose());
    expect(lastPlayer().live).toBe(true);
    expect(lastPlayer().queueIndex).toBe(1);
    expect(fake.mounts).toBe(3);

    // A programme without a start text gives no catch-up URL: nothing happens.
    const count = fake.players.length;
    const liveUrl = lastPlayer().url;
    act(() => lastPlayer().onDeLaInceput!(live.queue![1], { ...programme, startTxt: undefined }));
    expect(lastPlayer().live).toBe(true);
    expect(fake.mounts).toBe(3);
    // Whatever rendered since plays the same live channel: no catch-up URL was ever handed over.
    expect(fake.players.slice(count).every((pl) => pl.live === true && pl.url === liveUrl)).toBe(true);
    view.unmount();
  });
});

describe('on other kinds of line', () => {
  it('an M3U line lists its groups and plays its own addresses, without catch-up when its entries name none', async () => {
    lists.text = [
      '#EXTM3U',
      '#EXTINF:-1 group-title="Știri",Știri 1',
      'http://lists.example/s1.ts',
      '#EXTINF:-1 group-title="Știri",Știri 2',
      'http://lists.example/s2.m3u8',
      '#EXTINF:-1 group-title="Filme",Film 1',
      'http://lists.example/f1.ts',
    ].join('\n');
    const line = m3uLine(3, 'http://lists.example/list.m3u');
    const props: ScreenProps = { device: readyDevice([line]), isXtream: false, section: 'general', firstTile: 'live', open, goHome };
    const view = mountReact(<LiveBrowser {...props} />);
    await settle(0);
    const news = [...document.querySelectorAll<HTMLElement>('[data-group]')].find((g) => g.textContent?.includes('Știri'))!;
    act(() => news.click());
    await settle(0);
    expect(rowTitles()).toEqual(['Știri 1', 'Știri 2']);
    act(() => rows()[1].click());
    const p = lastPlayer();
    expect(p.queue!.map((q) => q.url)).toEqual(['http://lists.example/s1.ts', 'http://lists.example/s2.m3u8']);
    expect(p.queueIndex).toBe(1);
    // No entry names a catch-up source: no channel offers to start over.
    expect(p.queue!.some((q) => q.arhiva)).toBe(false);
    view.unmount();
  });

  it('a token account plays token addresses and offers no catch-up', async () => {
    const tokenLine: Line = { ...xcLine, session: { ...session, token: 'tk123' } };
    const props: ScreenProps = { device: readyDevice([tokenLine]), isXtream: true, section: 'general', firstTile: 'live', open, goHome };
    const view = mountReact(<LiveBrowser {...props} />);
    await settle(0);
    act(() => group('n').click());
    await settle(0);
    act(() => rows()[1].click());
    const p = lastPlayer();
    expect(p.queue![1].url).toContain('tk123');
    expect(p.queue![1].url).not.toContain('/u/p/');
    expect(p.onDeLaInceput).toBeUndefined();
    view.unmount();
  });
});
