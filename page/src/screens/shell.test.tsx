import type { ScreenProps } from './routes';
import { installNavigator, resetNavState } from '../nav';
import { FatalBoundary } from './FatalBoundary';
import { act, layoutAll, m3uLine, mountReact, readyDevice } from './renderForTest';
import { Router, resetRouterMemory } from './Router';
import { SCREEN_MAP } from './screenMap';
import { windowKind } from './windowKind';

describe('windowKind', () => {
  it.each([
    ['', 'main'],
    ['?osd=1', 'osd'],
    ['?controls=1&osd=1', 'osd'],
    ['?a=b&controls=1', 'controls'],
    ['?xosd=1', 'main'],
    ['?controls=0', 'main'],
  ])('reads %j as %s', (search, kind) => {
    expect(windowKind(search)).toBe(kind);
  });
});

describe('router', () => {
  const demo = m3uLine(1, 'https://orvenza.tv/demo.m3u');
  const own = m3uLine(2, 'https://lists.example.com/mine.m3u');
  let uninstall: () => void;

  beforeEach(() => {
    vi.useFakeTimers();
    resetNavState();
    resetRouterMemory();
    uninstall = installNavigator();
  });
  afterEach(() => {
    uninstall();
    document.body.innerHTML = '';
    vi.useRealTimers();
  });

  const screenId = () => document.querySelector('[data-screen]')?.getAttribute('data-screen');
  const press = (key: string) =>
    act(
      () =>
        void (document.activeElement ?? document.body).dispatchEvent(
          new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }),
        ),
    );

  it.each([
    ['with only demo lines, the first appearance opens the add-a-playlist screen', [demo], ['addlist', 'home']],
    ['with an own list it starts on home', [demo, own], ['home', 'home']],
  ] as const)('%s, and later appearances start on home', (_n, lines, [first, second]) => {
    const a = mountReact(<Router device={readyDevice([...lines])} />);
    expect(screenId()).toBe(first);
    a.unmount();
    const b = mountReact(<Router device={readyDevice([...lines])} />);
    expect(screenId()).toBe(second);
    b.unmount();
  });

  it('shows a placeholder for a screen not built yet, and its Back leads home', () => {
    // The bare home stand-in lists every route, so this runs whatever screens exist.
    const view = mountReact(<Router device={readyDevice([own])} screens={{ ...SCREEN_MAP, home: null }} />);
    layoutAll();
    act(() => void document.querySelector<HTMLElement>('[data-sn-id="route-epg"]')!.click());
    expect(screenId()).toBe('epg');
    press('Backspace');
    expect(screenId()).toBe('home');
    view.unmount();
  });

  it('remembers the last of the Live, Movies and Series tiles for the home screen', () => {
    const seen: string[] = [];
    function Home(p: ScreenProps) {
      seen.push(p.firstTile);
      return <div data-screen="home" />;
    }
    function Other(p: ScreenProps) {
      return <button data-screen="other" onClick={p.goHome} />;
    }
    const map = { ...SCREEN_MAP, home: Home, movies: Other, search: Other };
    let open: ScreenProps['open'] = () => {};
    function Capture(p: ScreenProps) {
      open = p.open;
      return <Home {...p} />;
    }
    const view = mountReact(<Router device={readyDevice([own])} screens={{ ...map, home: Capture }} />);
    for (const id of ['movies', 'search'] as const) {
      act(() => open(id));
      act(() => document.querySelector<HTMLElement>('[data-screen="other"]')!.click());
    }
    expect(seen).toEqual(['live', 'movies', 'live']);
    view.unmount();
  });
});

describe('fatal-error boundary', () => {
  it('replaces a failed render with the message cut to 200 characters and a focused restart button', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    // React reports the caught error to the window as well; keep it out of the test output.
    const quiet = (e: ErrorEvent) => e.preventDefault();
    window.addEventListener('error', quiet);
    function Broken(): never {
      throw new Error('x'.repeat(300));
    }
    const view = mountReact(
      <FatalBoundary>
        <Broken />
      </FatalBoundary>,
    );
    expect(view.container.querySelector('.fatal__message')!.textContent).toBe('x'.repeat(200));
    expect(document.activeElement?.textContent).toBeTruthy();
    expect(document.activeElement?.hasAttribute('data-sn')).toBe(true);
    expect(error.mock.calls.some((c) => c[0] === '[fatal]')).toBe(true);
    view.unmount();
    error.mockRestore();
    window.removeEventListener('error', quiet);
  });
});
