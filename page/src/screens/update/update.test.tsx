import { DEFAULT_PREFS, setPrefs } from '../../core/store';
import { installNavigator, resetNavState } from '../../nav';
import { Home } from '../home/Home';
import { act, layoutAll, m3uLine, mountReact, readyDevice, type Mounted } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { SettingsScreen } from '../settings/SettingsScreen';
import { getToasts, resetToasts } from '../toasts';
import { progressPercent } from './update';

type Host = Record<string, unknown>;
const setHost = (host: Host | undefined) => {
  (globalThis as unknown as { appNative?: Host }).appNative = host;
};

let view: Mounted | null = null;
let uninstall: () => void;
beforeEach(() => {
  resetNavState();
  uninstall = installNavigator();
});
afterEach(() => {
  view?.unmount();
  view = null;
  uninstall();
  setHost(undefined);
  document.body.innerHTML = '';
  resetToasts();
  setPrefs({ ...DEFAULT_PREFS });
  vi.useRealTimers();
});

const props = (): ScreenProps => ({
  device: readyDevice([m3uLine(2, 'https://lists.example.com/mine.m3u')]),
  isXtream: false,
  section: 'general',
  firstTile: 'live',
  open: vi.fn(),
  goHome: vi.fn(),
});

async function showHome() {
  view = mountReact(<Home {...props()} />);
  await act(async () => {});
}

const q = (sel: string) => document.querySelector<HTMLElement>(sel);
const prompt = () => q('[data-update-prompt]');
const toastTexts = () => getToasts().map((t) => `${t.kind}: ${t.text}`);

describe('the update prompt over home', () => {
  it('opens when the host offers a release, with its notes and the focus on "Update now"', async () => {
    vi.useFakeTimers();
    setHost({ checkUpdate: vi.fn(async () => ({ version: '1.0.37', notes: 'Faster zapping.\nFixes.' })) });
    await showHome();
    expect(q('#update-title')!.textContent).toBe('Update available v1.0.37');
    expect(q('.update__notes')!.textContent).toBe('Faster zapping.\nFixes.');
    layoutAll();
    act(() => void vi.advanceTimersByTime(30));
    expect(document.activeElement?.getAttribute('data-sn-id')).toBe('update-now');
  });

  it.each([
    ['no newer release', { checkUpdate: async () => null }],
    ['a failed check', { checkUpdate: async () => Promise.reject('manifest unreachable') }],
    ['an answer without a version', { checkUpdate: async () => ({ notes: 'x' }) }],
    ['a host without an updater', {}],
  ])('shows nothing after %s', async (_case, host) => {
    setHost(host);
    await showHome();
    expect(prompt()).toBeNull();
    expect(getToasts()).toEqual([]);
  });

  it('"Later" hides it until home is shown again', async () => {
    const checkUpdate = vi.fn(async () => ({ version: '1.0.37', notes: '' }));
    setHost({ checkUpdate });
    await showHome();
    expect(q('.update__notes')).toBeNull();
    await act(async () => q('[data-sn-id="update-later"]')!.click());
    expect(prompt()).toBeNull();
    view!.unmount();
    await showHome();
    expect(checkUpdate).toHaveBeenCalledTimes(2);
    expect(prompt()).not.toBeNull();
  });

  it('installs with a progress bar, once however often it is pressed, and a failure brings the buttons back', async () => {
    let progress: (p: unknown) => void = () => {};
    let fail: (e: unknown) => void = () => {};
    const installUpdate = vi.fn((cb: (p: unknown) => void) => {
      progress = cb;
      return new Promise((_resolve, reject) => {
        fail = reject;
      });
    });
    setHost({ checkUpdate: async () => ({ version: '1.0.37', notes: '' }), installUpdate });
    await showHome();
    const now = q('[data-sn-id="update-now"]')!;
    await act(async () => {
      now.click();
      now.click();
    });
    expect(installUpdate).toHaveBeenCalledOnce();
    expect(q('[data-sn-id="update-now"]')).toBeNull();
    expect(q('.update__text')!.textContent).toBe('Downloading update… 0%');
    act(() => progress(42));
    expect(q('.update__text')!.textContent).toBe('Downloading update… 42%');
    expect(q('.update__fill')!.style.width).toBe('42%');
    act(() => progress('nonsense'));
    expect(q('.update__fill')!.style.width).toBe('42%');

    // Back does not leave a download half way.
    act(() => void document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true })));
    expect(prompt()).not.toBeNull();

    await act(async () => fail('Download request failed with status: 404'));
    expect(q('[data-sn-id="update-now"]')).not.toBeNull();
    expect(q('.update__progress')).toBeNull();
    expect(toastTexts()).toEqual(['error: The update could not be installed']);
  });

  it('an installation the host could not restart into asks for a restart instead of offering it again', async () => {
    const installUpdate = vi.fn(async () => ({ installed: '1.0.37', restart: 'needed', reason: 'cannot start /usr/bin/orvenza-player' }));
    setHost({ checkUpdate: async () => ({ version: '1.0.37', notes: '' }), installUpdate });
    await showHome();
    await act(async () => q('[data-sn-id="update-now"]')!.click());
    expect(q('[data-update-prompt] [role="status"]')!.textContent).toBe(
      'Version v1.0.37 is installed. Close the player and open it again to use it.',
    );
    expect(q('[data-sn-id="update-now"]')).toBeNull();
    expect(toastTexts()).toEqual([]);
    act(() => q('[data-sn-id="update-close"]')!.click());
    expect(prompt()).toBeNull();
  });

  it.each([
    [55.7, 55],
    [130, 100],
    [-3, 0],
    ['60', 60],
    [undefined, null],
    [Number.NaN, null],
  ])('progress %j reads as %j', (payload, percent) => {
    expect(progressPercent(payload)).toBe(percent);
  });
});

describe('the manual update check in the settings', () => {
  async function showSettings() {
    view = mountReact(<SettingsScreen {...props()} />);
    await act(async () => {});
  }
  const row = () => q('[data-sn-id="st-update-check"]');

  it('is there only where the host has an updater', async () => {
    await showSettings();
    expect(row()).toBeNull();
  });

  it('says "up to date" when nothing newer is offered', async () => {
    setHost({ checkUpdate: async () => null });
    await showSettings();
    expect(row()!.getAttribute('aria-label')).toMatch(/^Update available\?: v\d/);
    await act(async () => row()!.click());
    expect(toastTexts()).toEqual(['success: You have the latest version']);
    expect(prompt()).toBeNull();
  });

  it('opens the same prompt when a release is offered, and an error notice when the check fails', async () => {
    const checkUpdate = vi.fn().mockResolvedValueOnce({ version: '2.0.0', notes: '' }).mockRejectedValueOnce('timeout');
    setHost({ checkUpdate });
    await showSettings();
    await act(async () => row()!.click());
    expect(q('#update-title')!.textContent).toBe('Update available v2.0.0');
    await act(async () => q('[data-sn-id="update-later"]')!.click());
    await act(async () => row()!.click());
    expect(prompt()).toBeNull();
    expect(toastTexts()).toEqual(['error: Cannot reach the server']);
  });
});

describe('the secure DNS row', () => {
  const providers = [
    { id: 1, label: 'Cloudflare' },
    { id: 2, label: 'Google' },
  ];

  it('shows the provider in force and moves to the next one through the host', async () => {
    let inForce = 2;
    const dohSet = vi.fn(async (id: number) => (inForce = id));
    setHost({ dohInfo: async () => ({ provider: inForce, providers }), dohSet });
    view = mountReact(<SettingsScreen {...props()} />);
    await act(async () => {});
    const row = () => q('[data-sn-id="st-doh"]')!;
    expect(row().getAttribute('aria-label')).toBe('DNS over HTTPS: Google');
    await act(async () => row().click());
    expect(dohSet).toHaveBeenLastCalledWith(0);
    expect(row().getAttribute('aria-label')).toBe('DNS over HTTPS: Off');
    await act(async () => row().click());
    expect(dohSet).toHaveBeenLastCalledWith(1);
    expect(row().getAttribute('aria-label')).toBe('DNS over HTTPS: Cloudflare');
    expect(toastTexts()).toEqual(['success: DNS over HTTPS: Off', 'success: DNS over HTTPS: Cloudflare']);
  });

  it('is absent without the host’s DNS commands', async () => {
    setHost({ dohInfo: async () => ({ provider: 1, providers }) });
    view = mountReact(<SettingsScreen {...props()} />);
    await act(async () => {});
    expect(q('[data-sn-id="st-doh"]')).toBeNull();
  });
});
