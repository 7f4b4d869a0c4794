import type { Line } from '../../core/device';
import type { XtreamSession } from '../../core/xtream';
import { t } from '../../i18n';
import { resetNavState } from '../../nav';
import { act, mountReact, readyDevice } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { SeriesDetails } from './SeriesDetails';
import { VodCatalogue } from './VodCatalogue';

// The panel as these screens see it: categories, a list that fails, and a series whose details
// carry no plot of their own.
const fake = vi.hoisted(() => ({ listFails: true }));

vi.mock('../../core/xtream', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/xtream')>();
  return {
    ...orig,
    cachedCatalogue: {
      ...orig.cachedCatalogue,
      vodCategories: () => Promise.resolve([{ category_id: '1', category_name: 'Drama' }]),
      vodStreams: () => (fake.listFails ? Promise.reject(new Error('panel down')) : Promise.resolve([])),
    },
    panelApi: {
      ...orig.panelApi,
      seriesInfo: () =>
        Promise.resolve({
          info: { name: 'Show' },
          episodes: { '1': [{ id: '501', episode_num: 1, title: 'Pilot', container_extension: 'mp4' }] },
        }),
    },
  };
});
vi.mock('../../core/device', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/device')>();
  return { ...orig, fetchCredits: () => Promise.resolve(null) };
});

const session: XtreamSession = { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' };
const xcLine: Line = {
  kind: 'xc',
  session,
  playlist: { id: 7, name: 'panel', url: 'http://panel.example.com/get.php', type: 'xc', protected: false },
};

async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(100);
  });
}

beforeEach(() => {
  vi.useFakeTimers();
  resetNavState();
});
afterEach(() => {
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('series details', () => {
  it('shows the list plot with the panel escapes undone when the details have none', async () => {
    mountReact(
      <SeriesDetails
        session={session}
        series={{ series_id: 9, name: 'Show', plot: 'He said \\"no\\" \\/ twice.\\nThe end.' }}
        returnPoint={null}
        hidden={false}
        onPlay={() => {}}
        onClose={() => {}}
      />,
    );
    await settle();
    expect(document.querySelector('.vd-layer__desc')?.textContent).toBe('He said "no" / twice.\nThe end.');
  });
});

describe('films catalogue', () => {
  it('offers Back on a list that failed to load, as on categories that failed', async () => {
    const goHome = vi.fn();
    const props = {
      device: readyDevice([xcLine]),
      isXtream: true,
      section: 'general',
      firstTile: 'live',
      open: vi.fn(),
      goHome,
      kind: 'movie',
    };
    mountReact(<VodCatalogue {...(props as unknown as ScreenProps & { kind: 'movie' })} />);
    await settle();
    await settle();
    const back = document.querySelector<HTMLElement>('[data-sn-id="vod-list-back"]');
    expect(back?.textContent).toContain(t('back'));
    act(() => back!.click());
    expect(goHome).toHaveBeenCalledTimes(1);
  });
});
