import type { Line } from '../../core/device';
import { parentalState, setParentalEnabled, setParentalPin, verifyParentalPin } from '../../core/parental';
import { DEFAULT_PREFS, getPrefs, hiddenGroups, setPrefs, showAllGroups } from '../../core/store';
import { catalogueVersion } from '../../core/xtream';
import { installNavigator, resetNavState } from '../../nav';
import { act, m3uLine, mountReact, readyDevice, type Mounted } from '../renderForTest';
import type { ScreenProps, SettingsSection } from '../routes';
import { getToasts, resetToasts } from '../toasts';
import { SettingsScreen } from './SettingsScreen';

const fake = vi.hoisted(() => ({ cats: [] as unknown[] }));

vi.mock('../../core/xtream', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/xtream')>();
  return {
    ...orig,
    cachedCatalogue: { ...orig.cachedCatalogue, liveCategories: async () => fake.cats },
  };
});

const panelLine: Line = {
  kind: 'xc',
  session: { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' },
  playlist: { id: 7, name: 'Panel', url: 'http://panel.example.com/get.php?username=u&password=p', type: 'xc', protected: false },
};
const PANEL_KEY = 'http://panel.example.com/|u';

let view: Mounted | null = null;
let uninstall: () => void;

beforeEach(() => {
  resetNavState();
  uninstall = installNavigator();
  fake.cats = [
    { category_id: '1', category_name: 'Știri' },
    { category_id: '2', category_name: 'Sport' },
    { category_id: '4', category_name: 'Adulți 18+' },
  ];
});
afterEach(async () => {
  view?.unmount();
  view = null;
  uninstall();
  document.body.innerHTML = '';
  resetToasts();
  setPrefs({ ...DEFAULT_PREFS });
  showAllGroups(PANEL_KEY);
  await setParentalPin('0000');
  setParentalEnabled(true);
  vi.useRealTimers();
});

async function open(section: SettingsSection, lines: Line[] = [panelLine], extra: Partial<ScreenProps> = {}) {
  const device = { ...readyDevice(lines), setLine: vi.fn() };
  const props: ScreenProps = {
    device,
    isXtream: lines[0]?.kind === 'xc',
    section,
    firstTile: 'live',
    open: vi.fn(),
    goHome: vi.fn(),
    ...extra,
  };
  view = mountReact(<SettingsScreen {...props} />);
  await act(async () => {});
  return { device, props };
}

const q = (sel: string) => document.querySelector<HTMLElement>(sel);
const row = (id: string) => q(`[data-sn-id="${id}"]`)!;
const value = (id: string) => row(id).querySelector('.st-row__value')?.textContent ?? '';
const click = async (id: string) => {
  await act(async () => row(id).click());
};
const toastTexts = () => getToasts().map((t) => `${t.kind}: ${t.text}`);
const pinTitle = () => q('.pin__title')?.textContent ?? null;
async function typePin(pin: string) {
  for (const d of pin) act(() => row(`pin-${d}`).click());
  await act(async () => {});
}

describe('the settings screen', () => {
  it('lists the ten sections in order and opens on the one the route asks for', async () => {
    await open('player');
    const tabs = Array.from(document.querySelectorAll('[role="tab"]'));
    expect(tabs.map((t) => t.getAttribute('data-sn-id'))).toEqual(
      ['general', 'player', 'language', 'parental', 'groups', 'guides', 'storage', 'playlists', 'contact', 'about'].map(
        (s) => 'st-sec-' + s,
      ),
    );
    expect(tabs.filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.textContent)).toEqual(['Player']);
    expect(row('st-sec-player').hasAttribute('data-sn-autofocus')).toBe(true);
  });

  it('choosing a section shows it and puts the focus on its first row 60 ms later', async () => {
    vi.useFakeTimers();
    await open('general');
    act(() => row('st-sec-storage').click());
    expect(q('[data-screen="settings"]')!.dataset.section).toBe('storage');
    act(() => void vi.advanceTimersByTime(59));
    expect(document.activeElement?.getAttribute('data-sn-id')).not.toBe('st-clear-movies');
    act(() => void vi.advanceTimersByTime(1));
    expect(document.activeElement?.getAttribute('data-sn-id')).toBe('st-clear-movies');
  });

  it('changing the stream format stores it, empties the catalogue cache and says so', async () => {
    await open('player');
    const before = catalogueVersion();
    await click('st-format');
    expect(getPrefs().streamFormat).toBe('ts');
    expect(catalogueVersion()).toBeGreaterThan(before);
    expect(value('st-format')).toBe('MPEG-TS (.ts)');
    expect(toastTexts()).toEqual(['success: Stream format: MPEG-TS (.ts)']);
    await click('st-format');
    await click('st-format');
    expect(getPrefs().streamFormat).toBe('auto');
  });

  it('the home style row stores the style as the user’s own choice', async () => {
    await open('player');
    await click('st-home');
    expect(getPrefs()).toMatchObject({ homeStyle: 'classic', homeStylePick: true });
    expect(toastTexts()).toEqual(['success: Home screen style: Classic']);
  });

  it('choosing a language switches the whole screen at once', async () => {
    const { currentLanguage, setLanguage } = await import('../../i18n');
    await open('language');
    expect(value('st-lang-en')).toBe('✓');
    await click('st-lang-ro');
    expect(currentLanguage()).toBe('ro');
    expect(q('.st__title')!.textContent).toBe('Setări');
    expect([value('st-lang-en'), value('st-lang-ro')]).toEqual(['', '✓']);
    act(() => setLanguage('en'));
  });

  it('the storage rows count and clear the films and the episodes apart', async () => {
    const { saveResume, getResumeList, clearResume } = await import('../../core/store');
    const base = { url: 'u', positionMs: 1000, durationMs: 9000, name: 'x' };
    saveResume({ ...base, kind: 'movie', id: 1 });
    saveResume({ ...base, kind: 'movie', id: 2 });
    saveResume({ ...base, kind: 'episode', id: 3 });
    await open('storage');
    expect([value('st-clear-movies'), value('st-clear-series')]).toEqual(['2', '1']);
    await click('st-clear-movies');
    expect(getResumeList().map((e) => e.id)).toEqual([3]);
    expect([value('st-clear-movies'), value('st-clear-series')]).toEqual(['0', '1']);
    act(() => clearResume('episode'));
  });
});

describe('parental control in the settings', () => {
  it('switching it off asks for the PIN; switching it on does not', async () => {
    await open('parental');
    expect(value('st-parental')).toBe('On');
    expect(q('.st-hint[role="status"]')!.textContent).toContain('default PIN');
    await click('st-parental');
    expect(pinTitle()).toBe('Enter PIN');
    await typePin('1234');
    expect(parentalState().enabled).toBe(true);
    await typePin('0000');
    expect(pinTitle()).toBeNull();
    expect(parentalState().enabled).toBe(false);
    expect(value('st-parental')).toBe('Off');
    expect(row('st-parental').querySelector('.st-row__value--danger')).not.toBeNull();
    expect(toastTexts()).toEqual(['info: Parental control: Off']);

    await click('st-parental');
    expect(pinTitle()).toBeNull();
    expect(parentalState().enabled).toBe(true);
    expect(toastTexts().at(-1)).toBe('success: Parental control: On');
  });

  it('changing the PIN checks the old one, stores the new one and ends switched on', async () => {
    setParentalEnabled(false);
    await open('parental');
    await click('st-change-pin');
    expect(pinTitle()).toBe('Enter PIN');
    await typePin('9999');
    expect(pinTitle()).toBe('Enter PIN');
    await typePin('0000');
    expect(pinTitle()).toBe('Enter the new PIN');
    await typePin('4321');
    await act(() => vi.waitFor(() => expect(parentalState()).toEqual({ enabled: true, isDefaultPin: false })));
    expect(pinTitle()).toBeNull();
    expect(await verifyParentalPin('4321')).toBe(true);
    expect(await verifyParentalPin('0000')).toBe(false);
    expect(toastTexts()).toEqual(['success: Change PIN']);
    expect(q('.st-hint[role="status"]')).toBeNull();
  });

  it('Back in the new-PIN dialog keeps the old PIN', async () => {
    await open('parental');
    await click('st-change-pin');
    await typePin('0000');
    expect(pinTitle()).toBe('Enter the new PIN');
    await click('pin-cancel');
    expect(pinTitle()).toBeNull();
    expect(parentalState().isDefaultPin).toBe(true);
    expect(toastTexts()).toEqual([]);
  });
});

describe('hidden groups in the settings', () => {
  const labels = () =>
    ['1', '2', '4'].map((id) => [row(`st-grp-${id}`).querySelector('.st-row__label')!.textContent, value(`st-grp-${id}`)]);

  it('hiding an adult group needs no PIN; showing it again does', async () => {
    await open('groups');
    await click('st-grp-4');
    expect(pinTitle()).toBeNull();
    expect(hiddenGroups(PANEL_KEY)).toEqual(['4']);
    expect(labels()[2]).toEqual(['🔒 Adulți 18+', 'Hidden']);
    expect(value('st-groups-all')).toBe('🔒 1');

    await click('st-grp-4');
    expect(pinTitle()).toBe('Enter PIN to show hidden groups');
    await typePin('1111');
    expect(hiddenGroups(PANEL_KEY)).toEqual(['4']);
    await typePin('0000');
    expect(hiddenGroups(PANEL_KEY)).toEqual([]);
    expect(labels()[2]).toEqual(['Adulți 18+', 'Visible']);
    expect(toastTexts()).toEqual(['success: Visible']);
    expect(q('[data-sn-id="st-groups-all"]')).toBeNull();
  });

  it('other groups toggle at once without a notice', async () => {
    await open('groups');
    await click('st-grp-2');
    await click('st-grp-1');
    expect(hiddenGroups(PANEL_KEY)).toEqual(['2', '1']);
    await click('st-grp-2');
    expect(hiddenGroups(PANEL_KEY)).toEqual(['1']);
    expect(pinTitle()).toBeNull();
    expect(toastTexts()).toEqual([]);
  });

  it('"show all" asks for a confirmation, whose Back answers no', async () => {
    await open('groups');
    await click('st-grp-1');
    await click('st-grp-2');
    expect(value('st-groups-all')).toBe('2');
    await click('st-groups-all');
    expect(pinTitle()).toBeNull();
    expect(q('[data-confirm="groups"] .dialog__title')!.textContent).toBe('Show all 2 hidden groups again?');
    act(() => void document.activeElement?.dispatchEvent(new KeyboardEvent('keydown', { key: 'Backspace', bubbles: true })));
    expect(q('[data-confirm="groups"]')).toBeNull();
    expect(hiddenGroups(PANEL_KEY)).toEqual(['1', '2']);

    await click('st-groups-all');
    await click('groups-yes');
    expect(hiddenGroups(PANEL_KEY)).toEqual([]);
    expect(toastTexts()).toEqual(['success: Show all groups']);
  });

  it('"show all" with an adult or vanished group among the hidden asks for the PIN instead', async () => {
    await open('groups');
    await click('st-grp-1');
    await click('st-grp-4');
    await click('st-groups-all');
    expect(q('[data-confirm="groups"]')).toBeNull();
    expect(pinTitle()).toBe('Enter PIN to show hidden groups');
    await typePin('0000');
    expect(hiddenGroups(PANEL_KEY)).toEqual([]);

    // A hidden group the panel stopped listing counts as possibly adult.
    await click('st-grp-1');
    view!.unmount();
    fake.cats = fake.cats.slice(1);
    view = null;
    await open('groups');
    expect(value('st-groups-all')).toBe('🔒 1');
    await click('st-groups-all');
    expect(pinTitle()).toBe('Enter PIN to show hidden groups');
  });

  it('a plain list has no groups to manage, and a failed load shows why', async () => {
    await open('groups', [m3uLine(3, 'https://lists.example.com/a.m3u')]);
    expect(document.body.textContent).toContain('only for Xtream playlists');
    view!.unmount();
    view = null;
    const { cachedCatalogue } = await import('../../core/xtream');
    const spy = vi.spyOn(cachedCatalogue, 'liveCategories').mockRejectedValue(new Error('HTTP 500 de la panou'));
    await open('groups');
    expect(q('.st-error')!.textContent).toBe('HTTP 500 de la panou');
    spy.mockRestore();
  });
});

describe('playlists in the settings', () => {
  const own = m3uLine(3, 'https://lists.example.com/mine.m3u');

  it('choosing another playlist makes it the line and returns home', async () => {
    const goHome = vi.fn();
    const { device } = await open('playlists', [panelLine, own], { goHome });
    expect(row('st-line-7').textContent).toBe('Panel · XCActive');
    expect(row('st-line-3').getAttribute('aria-label')).toBe('list 3 · M3U');
    await click('st-line-3');
    expect(device.setLine).toHaveBeenCalledExactlyOnceWith(own);
    expect(goHome).toHaveBeenCalledOnce();
  });

  it('with one playlist of the user’s own there is nothing to choose', async () => {
    await open('playlists', [own]);
    expect(q('[data-sn-id^="st-line-"]')).toBeNull();
    expect(document.body.textContent).toContain('This device has one playlist.');
  });
});
