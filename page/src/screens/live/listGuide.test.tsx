// A plain list with XMLTV guides: programmes on the live browser's rows and pane, in the player's
// band and in the guide grid; the guide grid's "no guide" state only for a list without any.
import type { Line } from '../../core/device';
import { forgetLineGuides } from '../../core/guide';
import { addUserGuideUrl, removeUserGuideUrl } from '../../core/store';
import { EpgGuide } from '../epg/EpgGuide';
import type { PlayerProps } from '../player/types';
import { act, layoutAll, m3uLine, mountReact, readyDevice } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { getToasts, resetToasts } from '../toasts';
import { LiveBrowser } from './LiveBrowser';

const fake = vi.hoisted(() => ({ players: [] as PlayerProps[] }));

vi.mock('../player/PlayerScreen', () => ({
  PlayerScreen(props: PlayerProps) {
    fake.players.push(props);
    return <div data-testid="player" />;
  },
}));

const LIST_URL = 'http://lists.example.com/guided.m3u';
const GUIDE_URL = 'http://guides.example.com/tv.xml';
const BAD_GUIDE_URL = 'http://guides.example.com/missing.xml';

const listWith = (header: string) => `#EXTM3U${header}
#EXTINF:-1 tvg-id="ONE.tv" catchup="shift" catchup-days="2" group-title="News",One
http://streams.example.com/1.ts
#EXTINF:-1 catchup="default" catchup-source="http://10.0.0.1/arch/{utc}.ts" group-title="News",Two HD
http://streams.example.com/2.ts
#EXTINF:-1 tvg-id="three.tv" tvg-shift="1" group-title="News",Three
http://streams.example.com/3.ts
#EXTINF:-1 group-title="News",Nobody
http://streams.example.com/4.ts
`;

// Now is 18:10 UTC. Three's guide is an hour early: its tvg-shift moves it to 18:00–19:00.
const GUIDE = `<?xml version="1.0" encoding="UTF-8"?>
<tv>
<channel id="one.tv"><display-name>One</display-name></channel>
<channel id="two.tv"><display-name>Two</display-name></channel>
<channel id="three.tv"><display-name>Three</display-name></channel>
<programme start="20260310170000 +0000" stop="20260310183000 +0000" channel="one.tv"><title>Morning News</title></programme>
<programme start="20260310183000 +0000" stop="20260310190000 +0000" channel="one.tv"><title>Weather</title></programme>
<programme start="20260310190000 +0100" stop="20260310210000 +0100" channel="two.tv"><title>Match</title></programme>
<programme start="20260310170000 +0000" stop="20260310180000 +0000" channel="three.tv"><title>Shifted</title></programme>
</tv>`;

let answers: Map<string, () => Response>;
let uninstallFetch: () => void;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(new Date('2026-03-10T18:10:00Z'));
  localStorage.clear();
  forgetLineGuides();
  resetToasts();
  fake.players.length = 0;
  answers = new Map([[GUIDE_URL, () => new Response(GUIDE, { status: 200 })]]);
  const original = globalThis.fetch;
  globalThis.fetch = (async (input: RequestInfo | URL) => {
    const url = String(input instanceof Request ? input.url : input);
    const answer = answers.get(url);
    if (!answer) throw new TypeError('no route to ' + url);
    return answer();
  }) as typeof fetch;
  uninstallFetch = () => {
    globalThis.fetch = original;
  };
});
afterEach(() => {
  removeUserGuideUrl(LIST_URL, BAD_GUIDE_URL);
  uninstallFetch();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

function serveList(header: string) {
  answers.set(LIST_URL, () => new Response(listWith(header), { status: 200 }));
}

function props(line: Line): ScreenProps {
  return { device: readyDevice([line]), isXtream: false, section: 'general', firstTile: 'live', open: vi.fn(), goHome: vi.fn() };
}

async function settle(ms = 0) {
  for (let i = 0; i < 5; i++) {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
      await new Promise((r) => setImmediate(r));
    });
  }
}

const rowNow = (title: string) => {
  const row = [...document.querySelectorAll<HTMLElement>('[data-ch]')].find((r) => r.querySelector('.lv-ch__title')?.textContent === title);
  return row?.querySelector('.lv-ch__now')?.textContent ?? null;
};

describe('a plain list with a guide in its header', () => {
  it('shows now and next on the rows and in the pane, and gives the player the channel’s programmes', async () => {
    serveList(` url-tvg="${GUIDE_URL}"`);
    const view = mountReact(<LiveBrowser {...props(m3uLine(3, LIST_URL))} />);
    await settle(500);
    expect([rowNow('One'), rowNow('Two HD'), rowNow('Three'), rowNow('Nobody')]).toEqual(['Morning News', 'Match', 'Shifted', null]);
    const pane = document.querySelector('.lv-pane')!;
    expect(pane.querySelector('.lv-pane__programme')?.textContent).toBe('Morning News');
    expect(pane.querySelector('.lv-pane__next')?.textContent).toContain('Weather');

    act(() => document.querySelector<HTMLElement>('[data-i="0"]')!.click());
    await settle(0);
    const player = fake.players.at(-1)!;
    expect(player.queue?.[0]).toMatchObject({ url: 'http://streams.example.com/1.ts', ch: 'm0' });
    const band = await player.epgDin!('m0');
    expect(band.map((e) => e.title)).toEqual(['Morning News', 'Weather']);
    view.unmount();
  });

  it('starts a programme over from the catch-up attributes, and refuses an address the guard refuses', async () => {
    serveList(` url-tvg="${GUIDE_URL}"`);
    const view = mountReact(<LiveBrowser {...props(m3uLine(3, LIST_URL))} />);
    await settle(500);
    act(() => document.querySelector<HTMLElement>('[data-i="0"]')!.click());
    await settle(0);
    const live = fake.players.at(-1)!;
    expect(live.queue!.map((q) => q.arhiva)).toEqual([true, true, undefined, undefined]);
    const [onAir] = await live.epgDin!('m0');
    act(() => live.onDeLaInceput!(live.queue![0], onAir));
    const start = Date.UTC(2026, 2, 10, 17, 0) / 1000;
    expect(fake.players.at(-1)).toMatchObject({
      live: false,
      url: `http://streams.example.com/1.ts?utc=${start}&lutc=${Math.floor(Date.now() / 1000)}`,
      title: 'One · Morning News',
    });
    act(() => fake.players.at(-1)!.onClose());
    const back = fake.players.at(-1)!;
    expect(back.live).toBe(true);

    const shown = fake.players.length;
    act(() => back.onDeLaInceput!(back.queue![1], { start: start + 3600, stop: start + 7200, title: 'Match' }));
    expect(fake.players.length).toBe(shown);
    expect(getToasts().map((t) => t.kind)).toEqual(['error']);
    view.unmount();
  });

  it('applies the list-wide tvg-shift to channels without their own', async () => {
    serveList(` x-tvg-url="${GUIDE_URL}" tvg-shift="-1"`);
    const view = mountReact(<LiveBrowser {...props(m3uLine(3, LIST_URL))} />);
    await settle(500);
    // One's 17:00–18:30 becomes 16:00–17:30 and its 18:30 programme 17:30–18:00: nothing on air at 18:10.
    // Three keeps its own +1.
    expect([rowNow('One'), rowNow('Three')]).toEqual([null, 'Shifted']);
    view.unmount();
  });

  it('shows the programmes in the guide grid and a failed added source with its error', async () => {
    serveList(` url-tvg="${GUIDE_URL}"`);
    addUserGuideUrl(LIST_URL, BAD_GUIDE_URL);
    answers.set(BAD_GUIDE_URL, () => new Response('gone', { status: 404 }));
    const view = mountReact(<EpgGuide {...props(m3uLine(3, LIST_URL))} />);
    layoutAll();
    await settle(500);
    const titles = [...document.querySelectorAll('.epg-prog__title')].map((e) => e.textContent);
    expect(titles).toEqual(expect.arrayContaining(['Morning News', 'Weather', 'Match', 'Shifted']));
    expect(document.body.textContent).not.toContain('requires an Xtream playlist');
    expect(document.querySelector('.guide-status__error')?.textContent).toBe('TV guide guides.example.com/…/missing.xml: HTTP 404');
    view.unmount();
  });

  it('tells a list without any guide that there is none, with Back focused', async () => {
    serveList('');
    const p = props(m3uLine(3, LIST_URL));
    const view = mountReact(<EpgGuide {...p} />);
    await settle(0);
    layoutAll();
    await settle(100);
    expect(document.body.textContent).toContain('The TV guide requires an Xtream playlist.');
    expect(document.activeElement?.getAttribute('data-sn-id')).toBe('epg-back');
    act(() => (document.activeElement as HTMLElement).click());
    expect(p.goHome).toHaveBeenCalled();
    view.unmount();
  });
});
