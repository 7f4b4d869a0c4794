import { describe, expect, it } from 'vitest';
import {
  elapsedText,
  followMoved,
  parseSource,
  planFromGuide,
  programmeWindow,
  recordNowEnd,
  seriesMatches,
  shortHash,
  sourceOf,
  streamDecision,
  zapAllowed,
  type AccountLimit,
  type StreamDecision,
} from './rules';

const H = 3600;
const prog = (start: number, stop: number, title = 'News') => ({ start, stop, title });

describe('the connection limit', () => {
  const cases: [string, AccountLimit | null, boolean, StreamDecision][] = [
    ['a plain list has no limit', null, true, 'allowed'],
    ['a panel that does not say', { maxConnections: null, activeCons: 3 }, true, 'allowed'],
    ['two allowed, the player holds one', { maxConnections: 2, activeCons: 1 }, true, 'allowed'],
    ['one allowed, the player holds it: the player follows the recording', { maxConnections: 1, activeCons: 1 }, true, 'watch-recording'],
    ['one allowed, held elsewhere, nothing plays here', { maxConnections: 1, activeCons: 1 }, false, 'refused'],
    ['one allowed, the panel has not counted the player yet', { maxConnections: 1, activeCons: 0 }, true, 'watch-recording'],
    ['one allowed and free, nothing plays', { maxConnections: 1, activeCons: 0 }, false, 'allowed'],
    ['two allowed, both taken with the player among them', { maxConnections: 2, activeCons: 2 }, true, 'watch-recording'],
    ['two allowed, three open (another device)', { maxConnections: 2, activeCons: 3 }, true, 'refused'],
  ];
  it.each(cases)('%s', (_name, limit, playerHolds, expected) => {
    expect(streamDecision(limit, playerHolds)).toBe(expected);
  });

  // Changing channel while a recording holds a stream: the player's own stream is swapped, not added.
  const zaps: [string, AccountLimit | null, boolean, boolean][] = [
    ['a plain list', null, false, true],
    ['one allowed, the recording holds it, the player follows the file', { maxConnections: 1, activeCons: 1 }, false, false],
    ['two allowed, recording and player hold them', { maxConnections: 2, activeCons: 2 }, true, true],
    ['two allowed, the recording holds one, the player follows the file', { maxConnections: 2, activeCons: 1 }, false, true],
    ['two allowed, another device holds one more', { maxConnections: 2, activeCons: 3 }, true, false],
  ];
  it.each(zaps)('zapping: %s', (_name, limit, playerHolds, expected) => {
    expect(zapAllowed(limit, playerHolds)).toBe(expected);
  });
});

describe('sources', () => {
  it('name the line by a hash and never carry the URL', () => {
    const line = shortHash('http://panel.example:8080|alice');
    const source = sourceOf({ line, kind: 's', id: '1234' });
    expect(source).not.toContain('alice');
    expect(source).not.toContain('panel');
    expect(parseSource(source)).toEqual({ line, kind: 's', id: '1234' });
    // A plain list's channel id may itself contain colons.
    expect(parseSource(sourceOf({ line, kind: 'c', id: 'bbc.one:hd' }))?.id).toBe('bbc.one:hd');
    expect(parseSource('nonsense')).toBeNull();
    expect(shortHash('a')).not.toBe(shortHash('b'));
  });
});

describe('times', () => {
  const now = 1_765_000_000;
  it('a recording made now ends with the programme on air plus the margin, else after two hours', () => {
    const guide = [prog(now - H, now - 60), prog(now - 60, now + 1800), prog(now + 1800, now + 3600)];
    expect(recordNowEnd(guide, now * 1000, { before: 0, after: 5 })).toBe((now + 1800 + 300) * 1000);
    expect(recordNowEnd([], now * 1000)).toBe(now * 1000 + 2 * H * 1000);
    // A guide with a hole where now is: no programme on air.
    expect(recordNowEnd([prog(now + 60, now + 120)], now * 1000)).toBe(now * 1000 + 2 * H * 1000);
  });

  it('a programme window adds the margins on both sides, across the DST night as on any other', () => {
    // 2026-10-25 00:30 → 03:30 UTC crosses the end of summer time in Europe: three real hours.
    const start = Date.UTC(2026, 9, 25, 0, 30) / 1000;
    const w = programmeWindow(prog(start, start + 3 * H), { before: 2, after: 10 });
    expect(w.start).toBe((start - 120) * 1000);
    expect(w.end - w.start).toBe((3 * H + 12 * 60) * 1000);
  });

  it('a guide refresh moves an asked-for programme to its new slot, the nearest of the same title', () => {
    const wanted = { title: 'Film Night', start: now };
    const refreshed = [
      prog(now - 2 * H, now - H, 'Film Night'),
      prog(now + 900, now + 900 + 2 * H, 'film night '), // moved by 15 minutes, title as another guide writes it
      prog(now + 24 * H, now + 26 * H, 'Film Night'), // tomorrow's is another broadcast
    ];
    expect(followMoved(wanted, refreshed)?.start).toBe(now + 900);
    expect(followMoved(wanted, [prog(now + 24 * H, now + 26 * H, 'Film Night')])).toBeNull();
    expect(followMoved(wanted, [prog(now, now + H, 'Other')])).toBeNull();
  });

  it('a series rule takes every programme of its title not yet ended', () => {
    const guide = [
      prog(now - 2 * H, now - H, 'Quiz'),
      prog(now - 60, now + 600, 'Quiz'),
      prog(now + H, now + 2 * H, 'News'),
      prog(now + 5 * H, now + 6 * H, 'quiz'),
    ];
    expect(seriesMatches('Quiz', guide, now * 1000).map((p) => p.start)).toEqual([now - 60, now + 5 * H]);
  });

  it('elapsed time reads as minutes and seconds, hours once there are some', () => {
    expect([0, 65_000, 3_725_000, -5].map(elapsedText)).toEqual(['0:00', '1:05', '1:02:05', '0:00']);
  });
});

describe('what a refreshed guide asks of the recordings', () => {
  const now = 1_765_000_000;
  const m = { before: 2, after: 5 };
  const item = (id: string, title: string, start: number, stop: number, key: string | null = id) => ({
    id,
    key,
    title,
    ...programmeWindow({ start, stop }, m),
  });

  it('schedules every coming programme of a series title once, leaving those already covered', () => {
    const guide = [
      prog(now - H, now - 60, 'Quiz'),
      prog(now + H, now + 2 * H, 'Quiz'),
      prog(now + 3 * H, now + 4 * H, 'quiz'),
      prog(now + 5 * H, now + 6 * H, 'News'),
    ];
    const plan = planFromGuide(['Quiz', 'QUIZ'], [item('a', 'Quiz', now + H, now + 2 * H)], guide, now * 1000, m);
    expect(plan.schedule.map((p) => p.start)).toEqual([now + 3 * H]);
    expect(plan.move).toEqual([]);
  });

  it('moves an asked-for programme to its new slot, and leaves one the guide no longer has', () => {
    const moved = item('a', 'Film', now + H, now + 3 * H);
    const gone = item('b', 'Gone', now + H, now + 2 * H);
    const once = item('c', 'Film', now + 10 * H, now + 11 * H, null); // recorded by time only: left alone
    const guide = [prog(now + H + 1800, now + 3 * H + 1800, 'Film')];
    const plan = planFromGuide([], [moved, gone, once], guide, now * 1000, m);
    expect(plan.move.map((x) => [x.item.id, x.programme.start])).toEqual([['a', now + H + 1800]]);
    expect(plan.schedule).toEqual([]);
  });
});
