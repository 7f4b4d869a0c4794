import { installNavigator, registerBackHandler, resetNavState } from '../nav';
import { installFullscreenKeys } from './fullscreenKeys';
import { act, layoutAll, mountReact, readyDevice } from './renderForTest';
import { ScreenPlaceholder } from './ScreenPlaceholder';

// The desktop host's bridge, as far as full screen goes.
function fakeHost(startFullscreen: boolean) {
  let fullscreen = startFullscreen;
  const host = {
    toggleFullscreen: vi.fn(async () => (fullscreen = !fullscreen)),
    isFullscreen: vi.fn(async () => fullscreen),
  };
  (window as unknown as { appNative?: unknown }).appNative = { available: true, ...host };
  return host;
}

function key(k: string): KeyboardEvent {
  const ev = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
  (document.activeElement ?? document.body).dispatchEvent(ev);
  return ev;
}

const flush = () => act(async () => {});

const cleanups: (() => void)[] = [];
let exitApp: ReturnType<typeof vi.fn<() => void>>;

async function setUp(startFullscreen: boolean) {
  const host = fakeHost(startFullscreen);
  resetNavState();
  exitApp = vi.fn<() => void>();
  // Same order as at page start: full-screen keys, then the navigator.
  cleanups.push(installFullscreenKeys(), installNavigator({ exitApp }));
  await flush();
  return host;
}

afterEach(() => {
  for (const c of cleanups.splice(0)) c();
  delete (window as unknown as { appNative?: unknown }).appNative;
  document.body.innerHTML = '';
});

describe('desktop full-screen keys', () => {
  it('F11 toggles full screen and is not taken as a key by anything else', async () => {
    const host = await setUp(false);
    const back = vi.fn(() => true);
    cleanups.push(registerBackHandler(back));
    expect(key('F11').defaultPrevented).toBe(true);
    await flush();
    expect(host.toggleFullscreen).toHaveBeenCalledTimes(1);
    expect(back).not.toHaveBeenCalled();
  });

  it.each([
    ['in full screen Escape leaves full screen and is not seen as Back or exit', true, 1, 0],
    ['windowed, Escape is Back as usual', false, 0, 1],
  ] as const)('%s', async (_n, startFullscreen, toggles, backs) => {
    const host = await setUp(startFullscreen);
    const back = vi.fn(() => false);
    cleanups.push(registerBackHandler(back));
    key('Escape');
    await flush();
    expect(host.toggleFullscreen).toHaveBeenCalledTimes(toggles);
    expect(back).toHaveBeenCalledTimes(backs);
    expect(exitApp).toHaveBeenCalledTimes(backs);
  });

  it('a second Escape after leaving full screen is Back again', async () => {
    const host = await setUp(true);
    const back = vi.fn(() => true);
    cleanups.push(registerBackHandler(back));
    key('Escape');
    await flush();
    key('Escape');
    expect(host.toggleFullscreen).toHaveBeenCalledTimes(1);
    expect(back).toHaveBeenCalledTimes(1);
  });

  it('in full screen with the exit dialog open, Escape closes the dialog and full screen stays', async () => {
    vi.useFakeTimers();
    try {
      const host = await setUp(true);
      const view = mountReact(
        <ScreenPlaceholder
          id="home"
          {...{ device: readyDevice([]), isXtream: false, section: 'general', firstTile: 'live', open: () => {}, goHome: () => {} }}
        />,
      );
      cleanups.push(view.unmount);
      act(() => void key('Backspace'));
      expect(document.querySelector('[role="dialog"]')).not.toBeNull();
      layoutAll();
      act(() => void vi.advanceTimersByTime(30));
      expect(document.activeElement?.getAttribute('data-sn-id')).toBe('exit_no');
      act(() => void key('Escape'));
      expect(document.querySelector('[role="dialog"]')).toBeNull();
      expect(host.toggleFullscreen).not.toHaveBeenCalled();
      expect(exitApp).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});
