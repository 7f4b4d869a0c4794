import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { lineFromPlaylist } from '../../core/device';
import type { Recording, RecordingsList } from '../../platform/hostApi';
import { HostError } from '../../platform/hostPort';
import { getToasts, resetToasts } from '../toasts';

// The recorder the desktop host offers, faked: every call is kept and answered from a table.
const calls: { name: string; args: Record<string, unknown> }[] = [];
let answers: Record<string, (args: Record<string, unknown>) => unknown> = {};
const listeners: Record<string, (p: unknown) => void> = {};
const fakeRecorder = {
  call: vi.fn((name: string, args: Record<string, unknown>) => {
    calls.push({ name, args });
    try {
      return Promise.resolve(answers[name]?.(args) ?? null);
    } catch (err) {
      return Promise.reject(err);
    }
  }),
  onChanged: (cb: (p: unknown) => void) => {
    listeners.changed = cb;
    return () => delete listeners.changed;
  },
  onDue: (cb: (p: unknown) => void) => {
    listeners.due = cb;
    return () => delete listeners.due;
  },
};
vi.mock('../../platform/hostPort', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../platform/hostPort')>();
  return { ...real, host: () => ({ kind: 'desktop', windowKind: () => 'main', recorder: () => fakeRecorder }) };
});

// The panel's account answer, for the connection limit.
let account: { active_cons: string; max_connections: string } | null = null;
vi.mock('../../core/xtream/account', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../core/xtream/account')>();
  return {
    ...real,
    fetchAccountInfo: () => (account ? Promise.resolve(real.readAccountInfo({ user_info: account })) : Promise.reject(new Error('down'))),
  };
});

// A plain list's XMLTV programmes by channel id, and its channels.
const plain = vi.hoisted(() => ({
  guide: new Map<string, { start: number; stop: number; title: string }[]>(),
  channels: [] as { id: string; url: string }[],
}));
vi.mock('../../core/guide', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../core/guide')>()),
  guideEntries: (_key: string, channel: string) => plain.guide.get(channel),
}));
vi.mock('../../core/m3u', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../core/m3u')>()),
  loadM3uChannels: () => Promise.resolve({ channels: plain.channels }),
}));

const service = await import('./service');

const XC = lineFromPlaylist({
  id: 1,
  name: 'Panel',
  url: 'http://panel.example:8080/get.php?username=alice&password=s3cret',
  type: 'xc',
  protected: false,
});
const OTHER = lineFromPlaylist({
  id: 2,
  name: 'Other',
  url: 'http://other.example/get.php?username=bob&password=x',
  type: 'xc',
  protected: false,
});

function rec(over: Partial<Recording>): Recording {
  return {
    id: 'r1',
    channel: 'News 24',
    title: 'Evening news',
    start: 1000,
    end: 2000,
    state: 'recording',
    file: 'News 24 - Evening news.ts.part',
    bytes: 0,
    seconds: 0,
    reason: null,
    source: '',
    key: null,
    ...over,
  };
}

const EMPTY: RecordingsList = { items: [], folder: '/home/u/Videos/Orvenza', freeBytes: 5e9, floorBytes: 1e9 };

beforeEach(() => {
  calls.length = 0;
  answers = { rec_list: () => EMPTY };
  account = null;
  resetToasts();
  service.setRecordingLine(XC);
  service.setPlayerHoldsStream(false);
});
afterEach(() => service.setRecordingLine(null));

describe('a scheduled recording falling due', () => {
  it('gets the stream address of its channel, built for the current line and never stored', async () => {
    const source = service.sourceOf(service.channelRef('s', 42)!);
    expect(source).not.toMatch(/alice|s3cret|panel/);
    answers.rec_begin = (a) => rec({ id: String(a.id), source });
    await service.answerDue(fakeRecorder as never, 'r9', source);
    expect(calls.at(-1)).toEqual({ name: 'rec_begin', args: { id: 'r9', url: 'http://panel.example:8080/live/alice/s3cret/42.ts' } });
  });

  it.each([
    ['the channel belongs to another line', () => service.setRecordingLine(OTHER), 'line'],
    ['no line is loaded', () => service.setRecordingLine(null), 'line'],
    [
      'the account has no connection to spare while the player holds one',
      () => {
        account = { active_cons: '1', max_connections: '1' };
        service.setPlayerHoldsStream(true);
      },
      'connections',
    ],
  ])('is refused with a reason when %s', async (_name, arrange, reason) => {
    const source = service.sourceOf(service.channelRef('s', 42)!);
    arrange();
    await service.answerDue(fakeRecorder as never, 'r9', source);
    expect(calls.at(-1)).toEqual({ name: 'rec_begin', args: { id: 'r9', url: null, reason } });
  });
});

describe('a due recording while the player holds the only stream', () => {
  const source = () => service.sourceOf(service.channelRef('s', 42)!);
  const URL42 = 'http://panel.example:8080/live/alice/s3cret/42.ts';

  function holder(choice: boolean) {
    const seen: string[] = [];
    service.setStreamHolder({
      askDue: (due) => {
        seen.push(`ask ${due.id}`);
        return Promise.resolve(choice);
      },
      follow: (r) => seen.push(`follow ${r.id} ${r.state}`),
      resume: () => seen.push('resume'),
    });
    return seen;
  }

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    account = { active_cons: '1', max_connections: '1' };
    service.setPlayerHoldsStream(true);
    answers.rec_list = () => ({ ...EMPTY, items: [rec({ id: 'r9', state: 'scheduled', source: source() })] });
    await service.refreshRecordings();
  });
  afterEach(() => {
    service.setStreamHolder(null);
    vi.useRealTimers();
  });

  it.each([
    ['the user gives the stream to it', true, 'recording', { url: URL42 }, ['ask r9', 'follow r9 recording']],
    ['the user keeps watching', false, 'failed', { url: null, reason: 'connections' }, ['ask r9']],
    ['the user gives the stream but the recorder fails', true, 'failed', { url: URL42 }, ['ask r9', 'resume']],
  ])('asks the player first: %s', async (_name, choice, state, begin, steps) => {
    const seen = holder(choice);
    answers.rec_begin = (a) => rec({ id: String(a.id), state: state as Recording['state'], source: source() });
    const answered = service.answerDue(fakeRecorder as never, 'r9', source());
    // The provider is given a moment to see the player's connection closed.
    await vi.advanceTimersByTimeAsync(service.RELEASE_SETTLE_MS);
    await answered;
    expect(calls.at(-1)).toEqual({ name: 'rec_begin', args: { id: 'r9', ...begin } });
    expect(seen).toEqual(steps);
  });

  it('is refused without asking when no player can give a stream', async () => {
    answers.rec_begin = (a) => rec({ id: String(a.id), state: 'failed', reason: 'connections' });
    await service.answerDue(fakeRecorder as never, 'r9', source());
    expect(calls.at(-1)).toEqual({ name: 'rec_begin', args: { id: 'r9', url: null, reason: 'connections' } });
  });
});

describe('a recording just started', () => {
  it('is shown once its first second is written, or when it ends or the wait runs out', async () => {
    const lists = [0, 0, 1.5].map((seconds) => ({ ...EMPTY, items: [rec({ id: 'r1', seconds })] }));
    let polls = 0;
    answers.rec_list = () => lists[Math.min(polls++, lists.length - 1)];
    await service.whenWritten('r1');
    expect(polls).toBe(3);
    polls = 0;
    answers.rec_list = () => ({ ...EMPTY, items: [rec({ id: 'r1', state: 'failed' })] });
    await service.whenWritten('r1');
    answers.rec_list = () => ({ ...EMPTY, items: [rec({ id: 'r1', seconds: 0 })] });
    await service.whenWritten('r1', 0);
  });
});

describe('zapping while a recording runs', () => {
  const source = () => service.sourceOf(service.channelRef('s', 42)!);

  it('asks the account only while a recording of the panel line runs, and names it when no stream is left', async () => {
    answers.rec_list = () => ({ ...EMPTY, items: [rec({ id: 'r1', state: 'done', source: source() })] });
    await service.refreshRecordings();
    expect(service.recordingOnPanelLine()).toBeUndefined();
    answers.rec_list = () => ({ ...EMPTY, items: [rec({ id: 'r1', state: 'recording', source: source() })] });
    await service.refreshRecordings();
    const running = service.recordingOnPanelLine()!;
    expect(running.id).toBe('r1');
    account = { active_cons: '1', max_connections: '1' };
    expect(await service.zapBlockedBy(running, false)).toBe(running);
    account = { active_cons: '1', max_connections: '2' };
    expect(await service.zapBlockedBy(running, false)).toBeNull();
    // The player's own stream is given back as it zaps.
    account = { active_cons: '2', max_connections: '2' };
    expect(await service.zapBlockedBy(running, true)).toBeNull();
    // Another line's recordings hold none of this line's streams.
    service.setRecordingLine(OTHER);
    expect(service.recordingOnPanelLine()).toBeUndefined();
  });
});

describe('recording now', () => {
  const what = () => ({
    url: 'http://panel.example:8080/live/alice/s3cret/42.ts',
    channel: 'News 24',
    title: 'Evening news',
    end: 5000,
    source: service.sourceOf(service.channelRef('s', 42)!),
  });

  it('starts when the account allows a second stream, and says so', async () => {
    account = { active_cons: '1', max_connections: '2' };
    service.setPlayerHoldsStream(true);
    answers.rec_start = () => rec({});
    const release = vi.fn();
    const result = await service.recordNow(what(), release);
    expect(result).toMatchObject({ decision: 'allowed' });
    expect(release).not.toHaveBeenCalled();
    expect(calls.map((c) => c.name)).toEqual(['rec_start']);
    expect(getToasts().map((t) => t.text)).toEqual(['Recording: News 24 - Evening news.ts.part']);
  });

  it('with one connection, lets the player release its stream before recording, and tells the user', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    account = { active_cons: '1', max_connections: '1' };
    service.setPlayerHoldsStream(true);
    const order: string[] = [];
    answers.rec_start = () => {
      order.push('rec_start');
      return rec({});
    };
    const started = service.recordNow(what(), () => order.push('release'));
    await vi.advanceTimersByTimeAsync(service.RELEASE_SETTLE_MS);
    expect(await started).toMatchObject({ decision: 'watch-recording' });
    vi.useRealTimers();
    expect(order).toEqual(['release', 'rec_start']);
    expect(getToasts().map((t) => t.text)).toContain('Your account allows one stream: the player now shows the recording.');
  });

  it('refuses without asking the host when no connection is left, and says why', async () => {
    account = { active_cons: '2', max_connections: '1' };
    service.setPlayerHoldsStream(true);
    expect(await service.recordNow(what())).toEqual({ refused: 'connections' });
    expect(calls).toEqual([]);
    expect(getToasts()[0].text).toBe('Could not record News 24: your account allows no more streams at once');
  });

  it("shows the host's refusal in the user's words", async () => {
    answers.rec_start = () => {
      throw new HostError('failed', 'rec_start', 'no_space');
    };
    expect(await service.recordNow(what())).toEqual({ refused: 'no_space' });
    expect(getToasts()[0].text).toBe('Could not record News 24: not enough free disk space');
  });
});

describe("the host's events", () => {
  it('keep the list current and tell each change of state once', async () => {
    const stop = service.startRecordingService();
    await vi.waitFor(() => expect(service.recordingsNow()).toEqual(EMPTY));
    listeners.changed(rec({ state: 'recording' }));
    listeners.changed(rec({ state: 'recording', bytes: 1000 }));
    listeners.changed(rec({ state: 'partial', reason: 'disk_full' }));
    listeners.changed(rec({ id: 'r2', title: 'Quiz', state: 'missed' }));
    listeners.changed({ nonsense: true });
    expect(service.recordingsNow()?.items.map((r) => [r.id, r.state])).toEqual([
      ['r1', 'partial'],
      ['r2', 'missed'],
    ]);
    expect(getToasts().map((t) => t.text)).toEqual([
      'Recording: News 24 - Evening news.ts.part',
      'Recording stopped early (the disk is full): News 24 - Evening news.ts.part',
      'Missed while the player was closed: Quiz',
    ]);
    stop();
  });
});

describe('series rules and guide refreshes', () => {
  const H = 3600;
  const now = Math.floor(Date.now() / 1000);
  const source = () => service.sourceOf(service.channelRef('s', 7)!);

  it('record every coming programme of the title once, follow a moved one, and end with the rule', async () => {
    const scheduled: Record<string, unknown>[] = [];
    answers.rec_schedule = (a) => {
      scheduled.push(a);
      return rec({
        id: `s${scheduled.length}`,
        state: 'scheduled',
        title: String(a.title),
        source: String(a.source),
        key: a.key as string,
        start: Number(a.start),
        end: Number(a.end),
      });
    };
    answers.rec_list = () => ({
      ...EMPTY,
      items: scheduled.map((a, i) =>
        rec({
          id: `s${i + 1}`,
          state: 'scheduled',
          title: String(a.title),
          source: String(a.source),
          key: a.key as string,
          start: Number(a.start),
          end: Number(a.end),
        }),
      ),
    });
    await service.refreshRecordings();
    const guide = [
      { start: now + H, stop: now + 2 * H, title: 'Quiz' },
      { start: now + 5 * H, stop: now + 6 * H, title: 'quiz' },
      { start: now + 3 * H, stop: now + 4 * H, title: 'News' },
    ];
    await service.addSeriesRule({ source: source(), channel: 'Fun', title: 'Quiz' }, guide);
    expect(scheduled.map((a) => a.start)).toEqual([(now + H - 120) * 1000, (now + 5 * H - 120) * 1000]);
    // The same guide again asks for nothing more.
    await service.followGuide(source(), 'Fun', guide);
    expect(scheduled).toHaveLength(2);
    // The refreshed guide moved the first one by half an hour: its item follows, under its key.
    await service.followGuide(source(), 'Fun', [{ start: now + H + 1800, stop: now + 2 * H + 1800, title: 'Quiz' }, guide[1]]);
    expect(scheduled).toHaveLength(3);
    expect(scheduled[2]).toMatchObject({ key: scheduled[0].key, start: (now + H + 1800 - 120) * 1000 });
    // Ending the rule cancels what it scheduled.
    calls.length = 0;
    await service.removeSeriesRule(source(), 'QUIZ');
    expect(calls.filter((c) => c.name === 'rec_cancel').length).toBeGreaterThan(0);
    expect(service.seriesRuleFor(source(), 'Quiz')).toBeUndefined();
  });
});

describe('the recordings folder', () => {
  it.each([
    ['Videos/Rec', 'folder_relative', "give the folder's full path (starting with / or ~/)"],
    ['/root/x', 'folder: Permission denied', 'the recordings folder cannot be written'],
  ])("%s is refused in the user's words", async (typed, error, text) => {
    answers.rec_set_folder = () => {
      throw new HostError('failed', 'rec_set_folder', error);
    };
    expect(await service.setRecordingsFolder(`  ${typed} `)).toBeNull();
    expect(calls.find((c) => c.name === 'rec_set_folder')?.args).toEqual({ path: typed });
    expect(getToasts()[0].text).toBe(text);
  });
});

describe('a plain list', () => {
  const LIST = lineFromPlaylist({ id: 3, name: 'List', url: 'http://lists.example/tv.m3u', type: 'm3u', protected: false });
  const H = 3600;
  const now = Math.floor(Date.now() / 1000);

  it("records by the list's channel id, and gets the channel's address when due", async () => {
    service.setRecordingLine(LIST);
    const source = service.guideSource('c7')!;
    expect(source).toMatch(/^[0-9a-f]{8}:c:c7$/);
    plain.channels = [{ id: 'c7', url: 'http://tv.example/seven.ts' }];
    answers.rec_begin = (a) => rec({ id: String(a.id), state: a.url ? 'recording' : 'failed', source });
    await service.answerDue(fakeRecorder as never, 'r5', source);
    expect(calls.at(-1)).toEqual({ name: 'rec_begin', args: { id: 'r5', url: 'http://tv.example/seven.ts' } });
    // A channel gone from the list since is refused with its reason.
    plain.channels = [];
    await service.answerDue(fakeRecorder as never, 'r6', source);
    expect(calls.at(-1)).toEqual({ name: 'rec_begin', args: { id: 'r6', url: null, reason: 'line' } });
  });

  it('follows its XMLTV programmes with the series rules, each channel once as read', async () => {
    service.setRecordingLine(LIST);
    answers.rec_schedule = (a) => rec({ id: 'p1', state: 'scheduled', title: String(a.title), source: String(a.source) });
    await service.addSeriesRule({ source: service.guideSource('c7')!, channel: 'Seven', title: 'Quiz' }, []);
    plain.guide.set('c7', [
      { start: now + H, stop: now + 2 * H, title: 'Quiz' },
      { start: now + 3 * H, stop: now + 4 * H, title: 'News' },
    ]);
    plain.guide.set('c8', [{ start: now + H, stop: now + 2 * H, title: 'Quiz' }]);
    const followed = new WeakSet<readonly { start: number; stop: number; title: string }[]>();
    const channels = [
      { id: 'c7', label: 'Seven' },
      { id: 'c8', label: 'Eight' },
      { id: 'c9', label: 'No guide' },
    ];
    service.followListGuide('k', channels, followed);
    service.followListGuide('k', channels, followed);
    await vi.waitFor(() => expect(calls.filter((c) => c.name === 'rec_schedule')).toHaveLength(1));
    expect(calls.find((c) => c.name === 'rec_schedule')?.args).toMatchObject({
      channel: 'Seven',
      title: 'Quiz',
      source: service.guideSource('c7'),
      start: (now + H - 120) * 1000,
    });
    await service.removeSeriesRule(service.guideSource('c7')!, 'Quiz');
  });
});

describe('margins', () => {
  it('keep only the offered choices, and a scheduled programme takes the chosen ones', async () => {
    expect(service.readMargins({ before: 7, after: 30 })).toEqual({ before: 2, after: 30 });
    expect(service.readMargins('junk')).toEqual({ before: 2, after: 5 });
    service.setRecordingMargins({ before: 10, after: 15 });
    answers.rec_schedule = (a) => rec({ id: 'm1', state: 'scheduled', start: Number(a.start), end: Number(a.end) });
    const start = 2_000_000_000;
    await service.scheduleProgramme({
      source: service.sourceOf(service.channelRef('s', 1)!),
      channel: 'C',
      programme: { start, stop: start + 1800, title: 'P' },
    });
    expect(calls.find((c) => c.name === 'rec_schedule')?.args).toMatchObject({
      start: (start - 600) * 1000,
      end: (start + 1800 + 900) * 1000,
    });
    service.setRecordingMargins({ before: 2, after: 5 });
  });
});
