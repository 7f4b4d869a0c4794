import type { Line } from '../../core/device';
import { panelApi, type XtreamSession } from '../../core/xtream';
import { resetNavState } from '../../nav';
import type { PlayerProps } from '../player/types';
import { act, layoutAll, m3uLine, mountReact, readyDevice } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { CatchupBrowser } from './CatchupBrowser';

const fake = vi.hoisted(() => ({ streams: [] as unknown[], players: [] as PlayerProps[] }));

vi.mock('../../core/xtream', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/xtream')>();
  return {
    ...orig,
    cachedCatalogue: {
      ...orig.cachedCatalogue,
      liveCategories: () => Promise.resolve([{ category_id: '1', category_name: 'News' }]),
      liveStreams: () => Promise.resolve(fake.streams),
    },
  };
});
vi.mock('../player/PlayerScreen', () => ({
  PlayerScreen(props: PlayerProps) {
    fake.players.push(props);
    return <div data-testid="player" />;
  },
}));

const b64 = (s: string) => btoa(s);
const NOW = Date.parse('2026-03-10T18:00:00Z') / 1000;

function xc(session: XtreamSession): Line {
  return { kind: 'xc', session, playlist: { id: 7, name: 'panel', url: session.baseUrl + 'get.php', type: 'xc', protected: false } };
}
const password: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' };
const token: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: '', token: 'tk1' };

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW * 1000);
  resetNavState();
  fake.players.length = 0;
  fake.streams = [
    { stream_id: 11, name: 'News One', category_id: '1', tv_archive: 1 },
    { stream_id: 12, name: 'No Archive', category_id: '1', tv_archive: 0 },
  ];
});
afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function mount(line: Line) {
  const props: ScreenProps = {
    device: readyDevice([line]),
    isXtream: line.kind === 'xc',
    section: 'general',
    firstTile: 'live',
    open: vi.fn(),
    goHome: vi.fn(),
  };
  return mountReact(<CatchupBrowser {...props} />);
}

const archive = {
  epg_listings: [
    {
      title: b64('Jurnal'),
      start: '2026-03-10 19:00:00',
      start_timestamp: String(NOW - 3600),
      stop_timestamp: String(NOW - 1800),
      has_archive: 1,
    },
  ],
};

describe('the catch-up browser', () => {
  it('plays a recorded programme from its timeshift address, titled channel · programme', async () => {
    vi.spyOn(panelApi, 'simpleDataTable').mockResolvedValue(archive);
    const view = mount(xc(password));
    await settle(0);
    expect(document.querySelector('.cu-head__title')!.textContent).toBe('Channels with catch-up (1)');
    expect(document.body.textContent).toContain('Choose a program');
    act(() => document.querySelector<HTMLElement>('[data-sn-id="cu-ch-11"]')!.focus());
    await settle(0);
    expect(panelApi.simpleDataTable).toHaveBeenCalledWith(password, 11);
    act(() => document.querySelector<HTMLElement>('.cu-prog')!.click());
    expect(fake.players.at(-1)).toMatchObject({
      live: false,
      title: 'News One · Jurnal',
      url: expect.stringMatching(/^http:\/\/panel\.example\.com\/timeshift\/u\/p\/30\/2026-03-10:19-00\/11\.(ts|m3u8)$/),
    });
    view.unmount();
  });

  it('does nothing for a programme of a token line, which has no timeshift address', async () => {
    vi.spyOn(panelApi, 'simpleDataTable').mockResolvedValue(archive);
    const view = mount(xc(token));
    await settle(0);
    act(() => document.querySelector<HTMLElement>('[data-sn-id="cu-ch-11"]')!.click());
    await settle(0);
    act(() => document.querySelector<HTMLElement>('.cu-prog')!.click());
    expect(fake.players).toEqual([]);
    view.unmount();
  });

  it('shows "no archive" for a channel whose archive request fails', async () => {
    vi.spyOn(panelApi, 'simpleDataTable').mockRejectedValue(new Error('HTTP 500'));
    const view = mount(xc(password));
    await settle(0);
    act(() => document.querySelector<HTMLElement>('[data-sn-id="cu-ch-11"]')!.click());
    await settle(0);
    expect(document.querySelector('.cu-programmes')!.textContent).toBe('No catch-up programs available.');
    view.unmount();
  });

  it.each([
    ['an M3U line', () => m3uLine(1, 'http://lists.example.com/a.m3u')],
    ['a line without archive channels', () => ((fake.streams = [{ stream_id: 12, name: 'x', category_id: '1' }]), xc(password))],
  ])('shows "no archive" with Back focused for %s', async (_c, line) => {
    const view = mount(line());
    await settle(0);
    layoutAll();
    await settle(60);
    expect(document.body.textContent).toContain('No catch-up programs available.');
    expect(document.activeElement?.getAttribute('data-sn-id')).toBe('catchup-back');
    view.unmount();
  });
});
