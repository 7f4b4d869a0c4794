import { PanelError, type XtreamSession } from '../../core/xtream';
import type { Line } from '../../core/device';
import type { PlayerProps } from '../player/types';
import { act, mountReact, readyDevice, type Mounted } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { getToasts, resetToasts } from '../toasts';
import { SearchScreen } from './SearchScreen';

const fake = vi.hoisted(() => ({
  films: undefined as undefined | (() => Promise<unknown>),
  players: [] as PlayerProps[],
}));

vi.mock('../../core/xtream', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/xtream')>();
  return {
    ...orig,
    cachedCatalogue: {
      ...orig.cachedCatalogue,
      liveCategories: async () => [{ category_id: '1', category_name: 'News' }],
      liveStreams: async () => [
        { stream_id: 11, name: 'Roma TV', category_id: '1' },
        { stream_id: 12, name: 'Cafe Channel', category_id: '1' },
      ],
      vodCategories: async () => [{ category_id: '10', category_name: 'Films' }],
      vodStreams: () => fake.films!(),
      seriesCategories: async () => [],
      series: async () => [{ series_id: 30, name: 'Ștefan', category_id: '20' }],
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
const line: Line = {
  kind: 'xc',
  session,
  playlist: { id: 7, name: 'panel', url: 'http://panel.example.com/get.php', type: 'xc', protected: false },
};

function props(): ScreenProps {
  return { device: readyDevice([line]), isXtream: true, section: 'general', firstTile: 'live', open: () => {}, goHome: () => {} };
}

let m: Mounted | undefined;

async function flush() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

async function type(text: string) {
  const input = m!.container.querySelector('input')!;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const results = () => Array.from(m!.container.querySelectorAll('[data-result]')).map((el) => el.getAttribute('data-result'));

beforeEach(() => {
  vi.useFakeTimers();
  fake.players = [];
  fake.films = async () => [{ stream_id: 21, name: 'Café Noir', category_id: '10', container_extension: 'mkv', stream_icon: '/p/21.png' }];
  resetToasts();
});
afterEach(() => {
  m?.unmount();
  m = undefined;
  vi.useRealTimers();
});

describe('search screen', () => {
  it('shows the prompt for one letter and searches 350 ms after the last change', async () => {
    m = mountReact(<SearchScreen {...props()} />);
    await flush();
    await type('c');
    await act(async () => vi.advanceTimersByTime(400));
    expect(m.container.textContent).toContain('Type at least 2 letters');
    await type('ca');
    await act(async () => vi.advanceTimersByTime(349));
    expect(results()).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(results()).toEqual(['l12', 'v21']);
    expect(m.container.querySelector('[data-result="v21"]')!.getAttribute('aria-label')).toBe('Café Noir, Movie');
  });

  it('still finds channels and series when the film list fails, and names films in the toast', async () => {
    fake.films = () => Promise.reject(new PanelError('network', 'down'));
    m = mountReact(<SearchScreen {...props()} />);
    await flush();
    expect(getToasts().map((t) => [t.text, t.kind])).toEqual([['Could not load: Movies. Results are incomplete.', 'error']]);
    await type('stefan');
    await act(async () => vi.advanceTimersByTime(350));
    expect(results()).toEqual(['s30']);
    await type('zzz');
    await act(async () => vi.advanceTimersByTime(350));
    expect(m.container.querySelector('[role="alert"]')?.textContent).toContain('Could not load: Movies');
  });

  it('plays a film with its resume record', async () => {
    m = mountReact(<SearchScreen {...props()} />);
    await flush();
    await type('noir');
    await act(async () => vi.advanceTimersByTime(350));
    await act(async () => (m!.container.querySelector('[data-result="v21"]') as HTMLElement).click());
    expect(fake.players.at(-1)).toMatchObject({
      url: 'http://panel.example.com/movie/u/p/21.mkv',
      resume: {
        kind: 'movie',
        id: '21',
        name: 'Café Noir',
        ext: 'mkv',
        catId: '10',
        catName: 'Films',
        poster: 'http://panel.example.com/p/21.png',
      },
    });
  });
});
