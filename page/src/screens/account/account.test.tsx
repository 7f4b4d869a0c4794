import type { Line } from '../../core/device';
import { act, m3uLine, mountReact, readyDevice, type Mounted } from '../renderForTest';
import type { ScreenProps } from '../routes';
import { AccountScreen } from './AccountScreen';
import { DAY_MS } from './expiry';

const fake = vi.hoisted(() => ({ answer: (): Promise<unknown> => Promise.resolve({}) }));

vi.mock('../../core/xtream', async (importOriginal) => {
  const orig = await importOriginal<typeof import('../../core/xtream')>();
  return { ...orig, fetchAccountInfo: async () => orig.readAccountInfo(await fake.answer()) };
});

const panelLine: Line = {
  kind: 'xc',
  session: { baseUrl: 'http://panel.example.com/', username: 'u', password: 'p' },
  playlist: { id: 7, name: '', url: 'http://panel.example.com/get.php?username=u&password=p', type: 'xc', protected: false },
};

let view: Mounted | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

async function show(line: Line) {
  const props: ScreenProps = {
    device: readyDevice([line]),
    isXtream: line.kind === 'xc',
    section: 'general',
    firstTile: 'live',
    open: vi.fn(),
    goHome: vi.fn(),
  };
  view = mountReact(<AccountScreen {...props} />);
  await act(async () => {});
}

/** Every row as "field: value", with "!" after the value of a row in the danger colour. */
const rows = () =>
  Array.from(document.querySelectorAll<HTMLElement>('[data-screen="account"] [data-field]')).map((r) => {
    const v = r.querySelector('.st-row__value');
    return `${r.dataset.field}: ${v?.textContent ?? ''}${v?.classList.contains('st-row__value--danger') ? '!' : ''}`;
  });

describe('the account screen', () => {
  it('shows the panel’s state, an expiry three days away in the danger colour, and the connections', async () => {
    const exp = Math.floor((Date.now() + 3 * DAY_MS + 3_600_000) / 1000);
    fake.answer = async () => ({ user_info: { status: 'Active', exp_date: String(exp), active_cons: '1', max_connections: '2' } });
    await show(panelLine);
    expect(rows().slice(0, 4)).toEqual([
      'playlist: My playlist',
      'line-status: Active',
      expect.stringMatching(/^expires: .+ · 3 days left!$/),
      'connections: 1 / 2',
    ]);
    expect(
      rows()
        .slice(4)
        .map((r) => r.split(':')[0]),
    ).toEqual(['mac', 'device-key', 'version', 'build']);
  });

  it('a line without expiry and without a maximum says so plainly', async () => {
    fake.answer = async () => ({ user_info: { exp_date: null } });
    await show(panelLine);
    expect(rows().slice(1, 3)).toEqual(['expires: No expiry date', 'connections: 0']);
  });

  it('a panel that does not answer shows that the line could not be read', async () => {
    fake.answer = () => Promise.reject(new Error('HTTP 500'));
    await show(panelLine);
    expect(rows()[1]).toBe('status: could not be read from the provider!');
  });

  it('a plain list has no account data', async () => {
    await show(m3uLine(3, 'https://lists.example.com/a.m3u'));
    expect(rows().slice(0, 2)).toEqual(['playlist: list 3', 'status: plain M3U list — no account data']);
  });
});
