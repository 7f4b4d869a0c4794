// The TV guides section: a row per source with its counts or its error, adding and removing
// addresses per line.
import { forgetLineGuides } from '../../core/guide';
import { removeUserGuideUrl, userGuideUrls } from '../../core/store';
import { installNavigator, resetNavState } from '../../nav';
import { act, m3uLine, mountReact, readyDevice } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { getToasts, resetToasts } from '../toasts';
import { SettingsScreen } from './SettingsScreen';

const LIST_URL = 'http://lists.example.com/settings.m3u';
const OWN_GUIDE = 'http://guides.example.com/own.xml';
const ADDED_GUIDE = 'http://guides.example.com/added.xml';

const LIST = `#EXTM3U url-tvg="${OWN_GUIDE}"
#EXTINF:-1 tvg-id="a.tv",Alpha
http://streams.example.com/a.ts
#EXTINF:-1,Beta
http://streams.example.com/b.ts
#EXTINF:-1,Gamma
http://streams.example.com/c.ts
`;
const GUIDE = `<tv><channel id="a.tv"><display-name>Alpha</display-name></channel>
<programme start="20260310170000 +0000" stop="20260310180000 +0000" channel="a.tv"><title>One</title></programme>
<programme start="20260310180000 +0000" stop="20260310190000 +0000" channel="a.tv"><title>Two</title></programme>
</tv>`;

let restoreFetch: () => void;
let uninstall: () => void;
let answers: Map<string, () => Response>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date('2026-03-10T18:10:00Z'));
  resetNavState();
  uninstall = installNavigator();
  forgetLineGuides();
  answers = new Map([
    [LIST_URL, () => new Response(LIST)],
    [OWN_GUIDE, () => new Response(GUIDE)],
    [ADDED_GUIDE, () => new Response('<tv><programme', { status: 200 })],
  ]);
  const original = globalThis.fetch;
  globalThis.fetch = (async (input: RequestInfo | URL) => {
    const answer = answers.get(String(input));
    if (!answer) throw new TypeError('no route to ' + String(input));
    return answer();
  }) as typeof fetch;
  restoreFetch = () => {
    globalThis.fetch = original;
  };
});
afterEach(() => {
  removeUserGuideUrl(LIST_URL, ADDED_GUIDE);
  restoreFetch();
  uninstall();
  resetToasts();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

async function settle(ms = 0) {
  for (let i = 0; i < 5; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
      await new Promise((r) => setImmediate(r));
    });
  }
}

function mount() {
  const line = m3uLine(4, LIST_URL);
  const props: ScreenProps = {
    device: { ...readyDevice([line]), setLine: vi.fn() },
    isXtream: false,
    section: 'guides',
    firstTile: 'live',
    open: vi.fn(),
    goHome: vi.fn(),
  };
  return mountReact(<SettingsScreen {...props} />);
}

const sourceRows = () =>
  [...document.querySelectorAll<HTMLElement>('[data-guide-url]')].map((el) => [
    el.dataset.guideUrl,
    el.dataset.guideState,
    el.querySelector('.st-row__value')?.textContent,
  ]);

function type(text: string) {
  const input = document.querySelector<HTMLInputElement>('[data-sn-id="st-guide-url"]')!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    setter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

describe('the TV guides of a plain list in the settings', () => {
  it('shows the list’s own guide with its counts, adds one that fails with its error, and removes it', async () => {
    const view = mount();
    await settle(100);
    expect(sourceRows()).toEqual([[OWN_GUIDE, 'ready', 'From the playlist · 2 programmes · 1 channels matched · updated ' + clock()]]);
    expect(document.body.textContent).toContain('1 of 3 channels have programmes');

    type(ADDED_GUIDE);
    await act(async () => document.querySelector<HTMLElement>('[data-sn-id="st-guide-add"]')!.click());
    await settle(100);
    expect(userGuideUrls(LIST_URL)).toEqual([ADDED_GUIDE]);
    const rows = sourceRows();
    expect(rows[0]).toEqual([OWN_GUIDE, 'ready', expect.stringContaining('2 programmes')]);
    expect(rows[1][0]).toBe(ADDED_GUIDE);
    expect(rows[1][1]).toBe('error');
    expect(rows[1][2]).toBe('Added by you · the guide ends in the middle of an element');
    expect(document.querySelector('.guide-status__error')?.textContent).toMatch(/^TV guide guides\.example\.com\/…\/added\.xml: /);

    await act(async () => document.querySelector<HTMLElement>('[data-sn-id="st-guide-rm-1"]')!.click());
    await settle(0);
    expect(userGuideUrls(LIST_URL)).toEqual([]);
    expect(sourceRows().map((r) => r[0])).toEqual([OWN_GUIDE]);
    view.unmount();
  });

  it.each([
    ['a private address', 'http://192.168.1.10/guide.xml'],
    ['a scheme that is not the web', 'file:///etc/passwd'],
  ])('refuses %s with a notice and stores nothing', async (_name, url) => {
    const view = mount();
    await settle(100);
    type(url);
    await act(async () => document.querySelector<HTMLElement>('[data-sn-id="st-guide-add"]')!.click());
    expect(userGuideUrls(LIST_URL)).toEqual([]);
    expect(getToasts().map((t) => t.text)).toEqual(['This address cannot be used.']);
    view.unmount();
  });
});

function clock(): string {
  const d = new Date();
  return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
}
