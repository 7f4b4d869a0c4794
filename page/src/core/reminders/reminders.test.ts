import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type RemindersModule = typeof import('./index');

const T0 = Date.parse('2026-03-10T18:00:00Z') / 1000;

// The store is read once per page: a fresh module copy stands for a new page.
async function pageWith(stored?: unknown): Promise<RemindersModule> {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem('mementouri', typeof stored === 'string' ? stored : JSON.stringify(stored));
  vi.resetModules();
  return import('./index');
}

const entry = (sid: number, start: number, titlu = 'Meciul zilei') => ({ sid, canal: 'Demo Sport 1', titlu, start, stop: start + 1800 });
const stored = () => JSON.parse(localStorage.getItem('mementouri') ?? 'null') as unknown;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0 * 1000);
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the reminder store', () => {
  it('drops stored entries without a text id or a numeric start, keeping the rest', async () => {
    const r = await pageWith([
      { id: '101|' + T0, sid: 101, canal: 'A', titlu: 'x', start: T0, stop: T0 + 60 },
      { id: 7, sid: 101, start: T0 },
      { sid: 101, start: T0 },
      { id: '101|abc', sid: 101, start: '1700000000' },
      null,
      'text',
    ]);
    expect(r.reminders().map((x) => x.id)).toEqual(['101|' + T0]);
    expect(r.hasReminder(101, T0)).toBe(true);
    expect(r.hasReminder('101', T0)).toBe(true);
  });

  it.each([
    ['missing', undefined],
    ['corrupt', '[{"id":'],
    ['an object', { a: 1 }],
  ])('starts empty when the key is %s', async (_c, raw) => {
    const r = await pageWith(raw);
    expect(r.reminders()).toEqual([]);
  });

  it('toggles: the first call adds and stores, the second removes, each change grows the version', async () => {
    const r = await pageWith();
    const heard = vi.fn();
    r.onRemindersChange(heard);
    const v0 = r.remindersVersion();
    expect(r.toggleReminder(entry(103, T0 + 3600))).toBe(true);
    expect(r.hasReminder(103, T0 + 3600)).toBe(true);
    expect(stored()).toEqual([{ id: `103|${T0 + 3600}`, ...entry(103, T0 + 3600) }]);
    expect(r.toggleReminder(entry(103, T0 + 3600))).toBe(false);
    expect(r.hasReminder(103, T0 + 3600)).toBe(false);
    expect(stored()).toEqual([]);
    expect(heard).toHaveBeenCalledTimes(2);
    expect(r.remindersVersion()).toBe(v0 + 2);
  });

  it('stores "—" for a programme without a title', async () => {
    const r = await pageWith();
    r.toggleReminder(entry(103, T0 + 600, '  '));
    expect(r.reminders()[0].titlu).toBe('—');
  });

  it('keeps working in memory when storage refuses writes', async () => {
    const r = await pageWith();
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(r.toggleReminder(entry(104, T0 + 60))).toBe(true);
    expect(r.hasReminder(104, T0 + 60)).toBe(true);
    spy.mockRestore();
  });
});

describe('the reminder watcher', () => {
  it.each([
    ['90 s ahead', 90, 'due'],
    ['exactly 120 s ahead', 120, 'due'],
    ['121 s ahead', 121, 'kept'],
    ['starting now', 0, 'due'],
    ['599 s past', -599, 'due'],
    ['600 s past', -600, 'stale'],
    ['10 minutes and more past', -3600, 'stale'],
  ])('a programme %s is %s', async (_c, offset, expected) => {
    const { sweepReminders } = await pageWith();
    const r = { id: 'x', sid: 1, canal: 'c', titlu: 't', start: T0 + offset, stop: T0 + offset + 60 };
    const { due, stale } = sweepReminders([r], T0);
    const got = due.length ? 'due' : stale.length ? 'stale' : 'kept';
    expect(got).toBe(expected);
  });

  it('fires a reminder 90 s ahead at once, removes it, and never fires it again', async () => {
    const r = await pageWith();
    r.toggleReminder(entry(103, T0 + 90));
    const announce = vi.fn();
    const stop = r.startReminderWatcher(announce);
    expect(announce).toHaveBeenCalledTimes(1);
    expect(announce.mock.calls[0][0]).toMatchObject({ sid: 103, canal: 'Demo Sport 1', titlu: 'Meciul zilei', start: T0 + 90 });
    expect(r.reminders()).toEqual([]);
    vi.advanceTimersByTime(60_000);
    expect(announce).toHaveBeenCalledTimes(1);
    stop();
  });

  it('looks again every 20 s: a programme 160 s ahead fires on the third tick, not before', async () => {
    const r = await pageWith();
    r.toggleReminder(entry(103, T0 + 160));
    const announce = vi.fn();
    const stop = r.startReminderWatcher(announce);
    expect(announce).not.toHaveBeenCalled();
    vi.advanceTimersByTime(20_000);
    expect(announce).not.toHaveBeenCalled();
    vi.advanceTimersByTime(19_999);
    expect(announce).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(announce).toHaveBeenCalledTimes(1);
    stop();
    vi.advanceTimersByTime(600_000);
    expect(announce).toHaveBeenCalledTimes(1);
  });

  it('removes without a word a reminder whose programme started 10 minutes ago while the application was closed', async () => {
    const r = await pageWith([{ id: `105|${T0 - 600}`, sid: 105, canal: 'Demo Kids', titlu: 'Desene', start: T0 - 600, stop: T0 + 1200 }]);
    const announce = vi.fn();
    const stop = r.startReminderWatcher(announce);
    expect(announce).not.toHaveBeenCalled();
    expect(r.reminders()).toEqual([]);
    expect(stored()).toEqual([]);
    stop();
  });

  it('announces every due reminder in one tick and leaves later ones stored', async () => {
    const r = await pageWith();
    r.toggleReminder(entry(101, T0 + 30, 'Știri'));
    r.toggleReminder(entry(102, T0 - 120, 'Vremea'));
    r.toggleReminder(entry(103, T0 + 7200, 'Film'));
    const announce = vi.fn();
    const stop = r.startReminderWatcher(announce);
    expect(announce.mock.calls.map((c) => c[0].titlu)).toEqual(['Știri', 'Vremea']);
    expect(r.reminders().map((x) => x.titlu)).toEqual(['Film']);
    stop();
  });

  it('a failing announcement does not keep the others from being announced', async () => {
    const r = await pageWith();
    r.toggleReminder(entry(101, T0 + 30, 'A'));
    r.toggleReminder(entry(102, T0 + 40, 'B'));
    const seen: string[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const stop = r.startReminderWatcher((x) => {
      seen.push(x.titlu);
      if (x.titlu === 'A') throw new Error('boom');
    });
    expect(seen).toEqual(['A', 'B']);
    stop();
  });
});

describe('the reminder watcher when the clock jumps', () => {
  const HOUR = 3600;
  const jump = (seconds: number) => vi.setSystemTime(Date.now() + seconds * 1000);

  it('a jump forward onto a programme just begun announces it at the next look, and once only after the jump back', async () => {
    const r = await pageWith();
    r.toggleReminder(entry(103, T0 + 55 * 60));
    const announce = vi.fn();
    const stop = r.startReminderWatcher(announce);
    jump(HOUR);
    vi.advanceTimersByTime(20_000);
    expect(announce).toHaveBeenCalledTimes(1);
    jump(-HOUR);
    vi.advanceTimersByTime(2 * HOUR * 1000);
    expect(announce).toHaveBeenCalledTimes(1);
    stop();
  });

  it('a jump back delays the announcement by the hour and never repeats it', async () => {
    const r = await pageWith();
    r.toggleReminder(entry(103, T0 + 10 * 60));
    const announce = vi.fn();
    const stop = r.startReminderWatcher(announce);
    jump(-HOUR);
    vi.advanceTimersByTime((HOUR + 10 * 60 - 120 - 20) * 1000);
    expect(announce).not.toHaveBeenCalled();
    vi.advanceTimersByTime(20_000);
    expect(announce).toHaveBeenCalledTimes(1);
    jump(HOUR);
    vi.advanceTimersByTime(HOUR * 1000);
    expect(announce).toHaveBeenCalledTimes(1);
    stop();
  });

  it('a jump forward past a programme by 10 minutes or more drops its reminder without a word, even once the clock is back', async () => {
    const r = await pageWith();
    r.toggleReminder(entry(103, T0 + 30 * 60));
    const announce = vi.fn();
    const stop = r.startReminderWatcher(announce);
    jump(HOUR);
    vi.advanceTimersByTime(20_000);
    expect(r.reminders()).toEqual([]);
    jump(-HOUR);
    vi.advanceTimersByTime(HOUR * 1000);
    expect(announce).not.toHaveBeenCalled();
    stop();
  });
});
