import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { StallTracker, stallStateAt } from './stall';
import type { StallState } from './types';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function tracker(env: { paused?: boolean; hidden?: boolean } = {}) {
  const t = new StallTracker({ pausedWithoutError: () => !!env.paused, documentHidden: () => !!env.hidden });
  const seen: StallState[] = [];
  t.subscribe((s) => seen.push(s));
  return { t, seen, env };
}

describe('stall tracker', () => {
  test.each<[number, number, StallState]>([
    [0, 2499, 'merge'],
    [0, 2500, 'asteapta'],
    [0, 19999, 'asteapta'],
    [0, 20000, 'mort'],
    [1000, 3999, 'merge'],
    [1000, 4000, 'asteapta'],
    [1000, 12999, 'asteapta'],
    [1000, 13000, 'mort'],
  ])('last frame at %i, now %i: %s', (frame, now, want) => {
    expect(stallStateAt(now, 0, frame === 0 ? 0 : frame)).toBe(want);
  });

  test('no frame: waiting after 2.5 s, dead after 20 s', () => {
    const { t, seen } = tracker();
    t.start();
    vi.advanceTimersByTime(2000);
    expect(t.current()).toBe('merge');
    vi.advanceTimersByTime(1000);
    expect(t.current()).toBe('asteapta');
    vi.advanceTimersByTime(16000);
    expect(t.current()).toBe('asteapta');
    vi.advanceTimersByTime(1000);
    expect(t.current()).toBe('mort');
    // Published once per change, the first call being the subscription itself.
    expect(seen).toEqual(['merge', 'asteapta', 'mort']);
  });

  test('a frame then 12 s of silence: waiting after 3 s, dead at 12 s', () => {
    const { t } = tracker();
    t.start();
    vi.advanceTimersByTime(1000);
    t.frame();
    vi.advanceTimersByTime(2000);
    expect(t.current()).toBe('merge');
    vi.advanceTimersByTime(1000);
    expect(t.current()).toBe('asteapta');
    t.frame();
    vi.advanceTimersByTime(1000);
    expect(t.current()).toBe('merge');
    vi.advanceTimersByTime(10000);
    expect(t.current()).toBe('asteapta');
    vi.advanceTimersByTime(1000);
    expect(t.current()).toBe('mort');
  });

  test('a paused stream or a hidden page moves the reference instead of aging it', () => {
    const { t, env } = tracker();
    t.start();
    env.paused = true;
    vi.advanceTimersByTime(30000);
    expect(t.current()).toBe('merge');
    env.paused = false;
    vi.advanceTimersByTime(2000);
    expect(t.current()).toBe('merge');
    t.frame();
    env.hidden = true;
    vi.advanceTimersByTime(30000);
    env.hidden = false;
    vi.advanceTimersByTime(2000);
    expect(t.current()).toBe('merge');
  });

  test('stop clears the tick and publishes "merge"; a new start resets the clock', () => {
    const { t, seen } = tracker();
    t.start();
    vi.advanceTimersByTime(21000);
    t.stop();
    expect(seen.at(-1)).toBe('merge');
    vi.advanceTimersByTime(60000);
    expect(t.current()).toBe('merge');
    t.start();
    vi.advanceTimersByTime(2000);
    expect(t.current()).toBe('merge');
  });

  test('an unsubscribed listener hears nothing more', () => {
    const t = new StallTracker({ pausedWithoutError: () => false, documentHidden: () => false });
    const seen: StallState[] = [];
    const off = t.subscribe((s) => seen.push(s));
    off();
    t.start();
    vi.advanceTimersByTime(25000);
    expect(seen).toEqual(['merge']);
  });
});
