import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Recording, RecordingsList } from '../../platform/hostApi';
import { act, m3uLine, mountReact, readyDevice } from '../renderForTest';
import type { ScreenProps } from '../routes';

// The desktop host's recorder, faked; mpv's bridge records what the player asks to play.
const calls: { name: string; args: Record<string, unknown> }[] = [];
let listed: RecordingsList;
const fakeRecorder = {
  call: vi.fn((name: string, args: Record<string, unknown>) => {
    calls.push({ name, args });
    if (name === 'rec_list') return Promise.resolve(listed);
    if (name === 'rec_delete' || name === 'rec_cancel') {
      listed = { ...listed, items: listed.items.filter((r) => r.id !== args.id) };
    }
    return Promise.resolve(null);
  }),
  onChanged: () => () => {},
  onDue: () => () => {},
};
vi.mock('../../platform/hostPort', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../platform/hostPort')>();
  return { ...real, host: () => ({ ...real.host(), kind: 'desktop', windowKind: () => 'main', recorder: () => fakeRecorder }) };
});

const { RecordingsScreen, libraryOrder } = await import('./RecordingsScreen');

const H = 3_600_000;
function rec(id: string, state: Recording['state'], start: number, over: Partial<Recording> = {}): Recording {
  return {
    id,
    channel: 'News 24',
    title: `Programme ${id}`,
    start,
    end: start + H,
    state,
    file: `${id}.ts`,
    bytes: 2.5e9,
    seconds: 3600,
    reason: null,
    source: 'x',
    key: null,
    ...over,
  };
}

const items = [
  rec('old', 'done', 1 * H),
  rec('later', 'scheduled', 90 * H, { file: null, bytes: 0 }),
  rec('cut', 'partial', 5 * H, { reason: 'disk_full' }),
  rec('soon', 'scheduled', 80 * H, { file: null, bytes: 0 }),
  rec('gone', 'missed', 3 * H, { file: null, bytes: 0 }),
];

async function flush() {
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

describe('the recordings library', () => {
  it('lists scheduled items soonest first, then the recordings newest first', () => {
    expect(libraryOrder(items).map((r) => r.id)).toEqual(['soon', 'later', 'cut', 'gone', 'old']);
  });

  let goHome: () => void;
  beforeEach(async () => {
    calls.length = 0;
    listed = { items, folder: '/home/u/Videos/Orvenza', freeBytes: 12.3 * 1024 ** 3, floorBytes: 1024 ** 3 };
    goHome = vi.fn();
    const props: ScreenProps = {
      device: readyDevice([m3uLine(1, 'https://l.example/a.m3u')]),
      isXtream: false,
      section: 'general',
      firstTile: 'live',
      open: vi.fn(),
      goHome,
    };
    mountReact(<RecordingsScreen {...props} />);
    await flush();
  });
  afterEach(() => {
    document.body.innerHTML = '';
  });

  const row = (id: string) => document.querySelector<HTMLElement>(`[data-rec-id="${id}"]`)!;
  const button = (snId: string) => document.querySelector<HTMLElement>(`[data-sn-id="${snId}"]`)!;

  it('shows each item with its state, size, the reason a recording stopped early, and the free space', () => {
    expect(document.querySelector('.rec__free')?.textContent).toBe('12.3 GB free in /home/u/Videos/Orvenza');
    expect(row('cut').textContent).toContain('Partial');
    expect(row('cut').textContent).toContain('the disk is full');
    expect(row('cut').textContent).toContain('2.3 GB');
    expect(row('soon').textContent).toContain('Scheduled');
    // A scheduled item is cancelled, not deleted; a missed one has nothing to play.
    expect(button('rec-cancel-soon')).not.toBeNull();
    expect(button('rec-delete-soon')).toBeNull();
    expect(button('rec-gone').getAttribute('aria-disabled')).toBe('true');
  });

  it('deletes a recording only after the confirmation, and cancels a scheduled one', async () => {
    act(() => button('rec-delete-old').click());
    expect(document.querySelector('[role="dialog"]')?.textContent).toContain('Delete Programme old?');
    act(() => button('rec-del-no').click());
    expect(calls.some((c) => c.name === 'rec_delete')).toBe(false);
    act(() => button('rec-delete-old').click());
    act(() => button('rec-del-yes').click());
    await flush();
    expect(calls.filter((c) => c.name === 'rec_delete')).toEqual([{ name: 'rec_delete', args: { id: 'old' } }]);
    expect(row('old')).toBeNull();
    act(() => button('rec-cancel-later').click());
    await flush();
    expect(calls.filter((c) => c.name === 'rec_cancel')).toEqual([{ name: 'rec_cancel', args: { id: 'later' } }]);
  });

  it('plays a recording by its id in the player, and a missed one not at all', () => {
    act(() => button('rec-gone').click());
    expect(document.querySelector('.pl-layer')).toBeNull();
    act(() => button('rec-cut').click());
    expect(document.querySelector('.pl-layer')).not.toBeNull();
    expect(document.querySelector('.pl-layer')?.textContent).toContain('Programme cut');
  });
});
