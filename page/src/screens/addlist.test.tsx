import { isAddListOpen, type Line } from '../core/device';
import { AddList, checkForPlaylist, CHECK_SETTLE_MS } from './AddList';
import { act, m3uLine, mountReact, readyDevice } from './renderForTest';
import { getToasts, resetToasts } from './toasts';

// The pair code comes from the vendor service; here a fixed one stands in for it.
vi.mock('../core/device', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/device')>()),
  usePairingLink: () => ({ code: { cod: 'AB12CD34', expiraIn: 600 }, link: 'https://api.orvenza.tv/#p/AB12CD34', label: 'api.orvenza.tv' }),
}));

const demo = m3uLine(1, 'https://orvenza.tv/lists/demo.m3u');
const own = m3uLine(2, 'https://lists.example.com/mine.m3u');
const shown = () => getToasts().map((t) => [t.kind, t.text]);

describe('the check button', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    resetToasts();
  });
  afterEach(() => vi.useRealTimers());

  it('says it is checking, then that the service cannot be reached when the refresh fails', async () => {
    await checkForPlaylist(
      async () => false,
      () => true,
      'demo.test',
    );
    expect(shown()).toEqual([
      ['info', 'Checking for your playlist…'],
      ['error', 'Cannot reach the server'],
    ]);
  });

  it('says "not yet" only after the settle delay, and only while just the demo list is there', async () => {
    let onlyDemo = true;
    const run = checkForPlaylist(
      async () => true,
      () => onlyDemo,
      'demo.test',
    );
    await vi.advanceTimersByTimeAsync(CHECK_SETTLE_MS - 1);
    expect(shown()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(shown()[1]).toEqual(['info', expect.stringContaining('Add it on demo.test')]);

    resetToasts();
    onlyDemo = false;
    const again = checkForPlaylist(
      async () => true,
      () => onlyDemo,
      'demo.test',
    );
    await vi.advanceTimersByTimeAsync(CHECK_SETTLE_MS);
    await again;
    expect(shown()).toEqual([['info', 'Checking for your playlist…']]);
  });

  it('stays quiet once the screen has closed', async () => {
    let open = true;
    const run = checkForPlaylist(
      async () => true,
      () => true,
      'demo.test',
      () => open,
    );
    open = false;
    await vi.advanceTimersByTimeAsync(CHECK_SETTLE_MS);
    await run;
    expect(shown()).toHaveLength(1);
  });
});

describe('add-a-playlist screen', () => {
  // jsdom draws nothing; the QR view is meant to shrug off a canvas without a context.
  beforeAll(() => {
    HTMLCanvasElement.prototype.getContext = () => null;
  });
  afterEach(() => {
    document.body.innerHTML = '';
  });

  function mount(lines: Line[]) {
    const goHome = vi.fn();
    const props = { isXtream: false, section: 'general', firstTile: 'live', open: () => {}, goHome } as const;
    const view = mountReact(<AddList device={readyDevice(lines)} {...props} />);
    return { goHome, view, update: (next: Line[]) => view.rerender(<AddList device={readyDevice(next)} {...props} />) };
  }

  it('returns home by itself when an own list joins the demo list, and polls faster while open', () => {
    const { goHome, view, update } = mount([demo]);
    expect(isAddListOpen()).toBe(true);
    update([demo]);
    expect(goHome).not.toHaveBeenCalled();
    update([demo, own]);
    expect(goHome).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(isAddListOpen()).toBe(false);
  });

  it('stays when it was opened to add one more list', () => {
    const { goHome, view, update } = mount([demo, own]);
    update([demo, own, m3uLine(3, 'https://lists.example.com/more.m3u')]);
    expect(goHome).not.toHaveBeenCalled();
    expect(document.querySelector('.eyebrow')?.textContent).toBe('Add another playlist');
    view.unmount();
  });

  it('shows the pair code in groups of four and the MAC and key', () => {
    const { view } = mount([demo]);
    expect(document.querySelector('.paircode')?.textContent).toBe('AB12 CD34');
    expect(document.querySelector('[data-ident="mac"]')?.textContent).toMatch(/^[0-9A-F]{2}(:[0-9A-F]{2}){5}$/);
    act(() => document.querySelector<HTMLElement>('.addlist__back')!.click());
    view.unmount();
  });
});
