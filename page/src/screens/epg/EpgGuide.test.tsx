import type { Line } from '../../core/device';
import { cancelQueuedEpg, clearCatalogueCache, panelApi, type XtreamSession } from '../../core/xtream';
import { installNavigator, resetNavState } from '../../nav';
import type { PlayerProps } from '../player/types';
import { act, mountReact, readyDevice } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { getToasts, resetToasts } from '../toasts';
import { EpgGuide } from './EpgGuide';
import { requestGuidePlay } from './playRequest';

const fake = vi.hoisted(() => ({
  cats: [] as unknown[],
  streams: [] as unknown[],
  players: [] as PlayerProps[],
}));

vi.mock('../../core/xtream', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/xtream')>();
  return {
    ...orig,
    cachedCatalogue: {
      ...orig.cachedCatalogue,
      liveCategories: () => Promise.resolve(fake.cats),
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

const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' };
const xcLine: Line = {
  kind: 'xc',
  session,
  playlist: { id: 7, name: 'panel', url: 'http://panel.example.com/get.php', type: 'xc', protected: false },
};
const b64 = (s: string) => btoa(unescape(encodeURIComponent(s)));

/** The panel's programme tables, answered by hand: which were asked, how many run at once. */
interface Pending {
  sid: number;
  resolve(v: unknown): void;
  reject(e: unknown): void;
}
let pending: Pending[];
let asked: number[];
let running: number;
let maxRunning: number;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-03-10T18:10:00Z'));
  resetNavState();
  resetToasts();
  localStorage.clear();
  clearCatalogueCache();
  fake.players.length = 0;
  fake.cats = [
    { category_id: '1', category_name: 'News' },
    { category_id: '9', category_name: 'XXX Night' },
  ];
  fake.streams = Array.from({ length: 100 }, (_, i) => ({ stream_id: 500 + i, name: `Ch ${i + 1}`, category_id: '1', num: i + 1 }));
  fake.streams.push({ stream_id: 999, name: 'Night', category_id: '9' });
  pending = [];
  asked = [];
  running = 0;
  maxRunning = 0;
  vi.spyOn(panelApi, 'simpleDataTable').mockImplementation(
    (_s, id) =>
      new Promise((resolve, reject) => {
        asked.push(Number(id));
        running++;
        maxRunning = Math.max(maxRunning, running);
        const done = () => {
          running--;
        };
        pending.push({
          sid: Number(id),
          resolve: (v) => {
            done();
            resolve(v);
          },
          reject: (e) => {
            done();
            reject(e);
          },
        });
      }),
  );
});
afterEach(async () => {
  // The limiter is page-wide: requests left waiting by a test must not hold it for the next.
  for (const p of pending.splice(0)) p.resolve({ epg_listings: [] });
  cancelQueuedEpg();
  await settle(100);
  document.body.innerHTML = '';
  vi.restoreAllMocks();
  vi.useRealTimers();
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function mount(line: Line = xcLine) {
  const props: ScreenProps = {
    device: readyDevice([line]),
    isXtream: line.kind === 'xc',
    section: 'general',
    firstTile: 'live',
    open: vi.fn(),
    goHome: vi.fn(),
  };
  return { view: mountReact(<EpgGuide {...props} />), props };
}

const now = () => Math.floor(Date.now() / 1000);
function table(titles: string[]) {
  let t = now() - 20 * 60;
  return {
    epg_listings: titles.map((title) => {
      const row = { title: ' ' + b64(title) + ' ', start_timestamp: String(t), stop_timestamp: String(t + 3600) };
      t += 3600;
      return row;
    }),
  };
}

/** Answers every waiting table, each with two programmes, until none waits. */
async function answerAll() {
  while (pending.length) {
    for (const p of pending.splice(0)) p.resolve(table(['Jurnal', 'Vremea']));
    await settle(40);
  }
}

const rowCount = () => document.querySelectorAll('.epg-row').length;

describe('the TV guide', () => {
  it('asks for the programmes of the 40 drawn rows only, never more than four at a time, each once', async () => {
    const { view } = mount();
    await settle(0);
    expect(rowCount()).toBe(40);
    expect(document.querySelectorAll('.epg-wait')).toHaveLength(40);
    expect(running).toBe(4);
    await answerAll();
    expect(maxRunning).toBe(4);
    expect([...asked].sort()).toEqual(Array.from({ length: 40 }, (_, i) => 500 + i));
    // The titles were trimmed before decoding.
    expect(document.querySelector('[data-prog-sid="500"] .epg-prog__title')!.textContent).toBe('Jurnal');
    expect(document.querySelector('[data-screen="epg"] .epg-now')).not.toBeNull();
    view.unmount();
  });

  it('shows "no programmes" for a channel whose table fails, and one that is empty', async () => {
    fake.streams = fake.streams.slice(0, 2);
    const { view } = mount();
    await settle(0);
    pending.find((p) => p.sid === 500)!.reject(new Error('HTTP 500'));
    pending.find((p) => p.sid === 501)!.resolve({ epg_listings: [] });
    await settle(1000);
    const none = [...document.querySelectorAll<HTMLElement>('.epg-prog--none')];
    expect(none.map((el) => el.getAttribute('data-sn-id'))).toEqual(['epg-none-500', 'epg-none-501']);
    expect(none[0].style.width).toBe('1300px');
    view.unmount();
  });

  it('drops the requests still waiting for the limiter when it closes', async () => {
    const { view } = mount();
    await settle(0);
    expect(asked).toHaveLength(4);
    view.unmount();
    for (const p of pending.splice(0)) p.resolve(table(['x']));
    await settle(100);
    // The four that ran finished; none of the 36 queued ones reached the panel.
    expect(asked).toHaveLength(4);
  });

  it('draws 40 more rows when a channel cell within 8 of the limit takes focus, and asks for them', async () => {
    const { view } = mount();
    await settle(0);
    await answerAll();
    act(() => document.querySelector<HTMLElement>('[data-epg-ch="31"]')!.focus());
    await settle(0);
    expect(rowCount()).toBe(40);
    act(() => document.querySelector<HTMLElement>('[data-epg-ch="32"]')!.focus());
    await settle(0);
    expect(rowCount()).toBe(80);
    await answerAll();
    expect(asked).toHaveLength(80);
    expect(maxRunning).toBe(4);
    view.unmount();
  });

  it('leaves locked adult categories out of the pills and rows while parental control is on', async () => {
    const { view } = mount();
    await settle(0);
    expect([...document.querySelectorAll('.epg-pill')].map((p) => p.textContent)).toEqual(['All', 'News']);
    expect(document.querySelector('[data-sn-id="epg-ch-999"]')).toBeNull();
    view.unmount();
  });

  it('green on a future programme sets and then removes its reminder, the mark following', async () => {
    const uninstall = installNavigator();
    fake.streams = fake.streams.slice(0, 1);
    const { view } = mount();
    await settle(0);
    await answerAll();
    const cell = () => document.querySelectorAll<HTMLElement>('[data-prog-sid="500"]')[1];
    act(() => cell().focus());
    const green = () =>
      act(() => void cell().dispatchEvent(new KeyboardEvent('keydown', { keyCode: 404, bubbles: true, cancelable: true })));
    green();
    expect(cell().querySelector('.epg-prog__title')!.textContent).toBe('⏰ Vremea');
    expect(getToasts().at(-1)!.text).toBe('You will be reminded: Vremea');
    expect(JSON.parse(localStorage.getItem('mementouri')!)).toMatchObject([{ sid: 500, canal: 'Ch 1', titlu: 'Vremea' }]);
    green();
    expect(cell().querySelector('.epg-prog__title')!.textContent).toBe('Vremea');
    expect(getToasts().at(-1)!.text).toBe('Reminder removed');
    uninstall();
    view.unmount();
  });

  it('plays the channel a reminder asks for, with no queue', async () => {
    requestGuidePlay({ sid: 503, canal: 'Ch 4' });
    const { view } = mount();
    await settle(0);
    const p = fake.players.at(-1)!;
    expect(p).toMatchObject({ live: true, url: 'http://panel.example.com/live/u/p/503.m3u8', title: 'Ch 4' });
    expect(p.queue).toBeUndefined();
    view.unmount();
  });
});
