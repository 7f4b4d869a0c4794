import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, mountReact, type Mounted } from '../renderForTest';
import { Clock, formatClock } from './Clock';

describe('home clock', () => {
  let mounted: Mounted | undefined;
  beforeEach(() => {
    vi.useFakeTimers();
    // Two seconds before the minute turns, local time.
    vi.setSystemTime(new Date(2026, 0, 5, 10, 59, 58));
  });
  afterEach(() => {
    mounted?.unmount();
    mounted = undefined;
    vi.useRealTimers();
  });

  it.each([
    { locale: 'en-GB', h24: true, time: '15:07' },
    { locale: 'en-US', h24: false, time: '03:07 PM' },
    { locale: 'en-US', h24: true, time: '15:07' },
  ])('formats 15:07 as $time in $locale with h24 $h24, the same however often it is asked', ({ locale, h24, time }) => {
    const at = new Date(2026, 0, 5, 15, 7, 30);
    const first = formatClock(at, locale, h24);
    expect(first.time.replace(/\s/g, ' ').toUpperCase()).toBe(time);
    // Weekday, day, short month and year, in the order and punctuation of the locale.
    for (const part of ['Monday', '05', 'Jan', '2026']) expect(first.date).toContain(part);
    expect(formatClock(at, locale, h24)).toEqual(first);
  });

  it('reads the time every second but renders again only when the minute turns', () => {
    const commits = vi.fn();
    mounted = mountReact(
      <Profiler id="clock" onRender={commits}>
        <Clock h24 />
      </Profiler>,
    );
    const shown = () => mounted!.container.querySelector('.clock__time')!.textContent;
    expect(shown()).toBe('10:59');
    const afterMount = commits.mock.calls.length;

    act(() => vi.advanceTimersByTime(1000));
    expect(shown()).toBe('10:59');
    expect(commits.mock.calls.length).toBe(afterMount);

    act(() => vi.advanceTimersByTime(1000));
    expect(shown()).toBe('11:00');

    // A minute of seconds: the turn, and at most the one extra render React may make before it
    // sees an unchanged state; a clock that rendered each second would count sixty.
    act(() => vi.advanceTimersByTime(58_000));
    expect(shown()).toBe('11:00');
    expect(commits.mock.calls.length - afterMount).toBeLessThanOrEqual(2);
  });
});
