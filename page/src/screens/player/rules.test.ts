import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { findResume, getResumeList, saveResume } from '../../core/store/resume';
import { createControlsTimer } from './controlsTimer';
import { appendDigit, createDigitZapper, digitOfKey, resolveDigits, type DigitResult } from './digitZap';
import { clampPosition, formatTime, sliderStep, statusView } from './display';
import { clampStep, countdownSeconds, endAction, vodStepBack } from './queueRules';
import { resumeAction, resumeSeekSeconds, saveResumePosition } from './resumeRules';
import { createAutoRetry } from './retryBudget';
import { cycleSleepDeadline, nextSleepMinutes, sleepMinutesLeft } from './sleepTimer';
import { cardLetter, stripClickAllowed, stripWindow } from './strip';
import { preferredTrackChoices } from './trackPrefs';
import type { ResumeRecord } from './types';

describe('resume positions', () => {
  const film: ResumeRecord = { kind: 'movie', id: 77, name: 'Film', poster: 'p.jpg', ext: 'mkv' };
  afterEach(() => localStorage.clear());

  it.each([
    [5 * 60_000, 90 * 60_000, 'save'],
    [8_000, 90 * 60_000, 'remove'],
    [10_000, 100_000, 'save'],
    [9_999, 100_000, 'remove'],
    [95_000, 100_000, 'save'],
    [97_000, 100_000, 'remove'],
    [30_000, 0, 'none'],
    [30_000, Number.NaN, 'none'],
  ] as const)('position %d ms of %d ms is %s', (pos, dur, expected) => {
    expect(resumeAction(pos, dur)).toBe(expected);
  });

  it.each([
    [{ positionMs: 300_000 }, 300],
    [{ positionMs: 8_000 }, undefined],
    [{ positionMs: 10_000 }, undefined],
    [undefined, undefined],
  ])('a stored entry %j continues from %s s', (stored, expected) => {
    expect(resumeSeekSeconds(stored)).toBe(expected);
  });

  it('stores the record, the url and whole milliseconds at the front of the list', () => {
    saveResume({ kind: 'movie', id: 1, name: 'Other', url: 'u1', positionMs: 20_000, durationMs: 60_000 });
    saveResumePosition(film, 'http://x/movie/77.mkv', 300.4, 5400.2);
    const first = getResumeList()[0];
    expect(first).toMatchObject({
      kind: 'movie',
      id: 77,
      name: 'Film',
      poster: 'p.jpg',
      ext: 'mkv',
      url: 'http://x/movie/77.mkv',
      positionMs: 300_400,
      durationMs: 5_400_200,
    });
    expect(getResumeList()).toHaveLength(2);
  });

  it('stopping at 97 % removes the film from continue watching', () => {
    saveResumePosition(film, 'u', 300, 1000);
    expect(findResume('movie', 77)).toBeDefined();
    saveResumePosition(film, 'u', 970, 1000);
    expect(findResume('movie', 77)).toBeUndefined();
  });

  it('an item without a record or a duration leaves the list alone', () => {
    saveResumePosition(film, 'u', 300, 1000);
    expect(saveResumePosition(undefined, 'u', 5, 1000)).toBe('none');
    expect(saveResumePosition(film, 'u', 5, 0)).toBe('none');
    expect(findResume('movie', 77)?.positionMs).toBe(300_000);
  });
});

describe('digit zapping', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps at most four digits', () => {
    expect(['1', '2', '3', '4', '5'].reduce(appendDigit, '')).toBe('1234');
  });

  it.each([
    ['12', 50, { kind: 'jump', index: 11 }],
    ['1', 50, { kind: 'jump', index: 0 }],
    ['50', 50, { kind: 'jump', index: 49 }],
    ['99', 50, { kind: 'out', n: 99, total: 50 }],
    ['0', 50, { kind: 'out', n: 0, total: 50 }],
    ['007', 50, { kind: 'jump', index: 6 }],
  ])('%s on a queue of %d gives %j', (typed, total, expected) => {
    expect(resolveDigits(typed, total)).toEqual(expected);
  });

  it.each([
    [{ key: '7', keyCode: 55 }, '7'],
    [{ key: '3', keyCode: 99 }, '3'],
    [{ key: 'a', keyCode: 65 }, null],
    [{ key: 'Enter', keyCode: 13 }, null],
  ])('reads the digit of %j as %s', (e, expected) => {
    expect(digitOfKey(e)).toBe(expected);
  });

  function zapper(total = 50) {
    const done: DigitResult[] = [];
    const shown: string[] = [];
    const z = createDigitZapper({ total: () => total, onTyped: (s) => shown.push(s), onDone: (r) => done.push(r) });
    return { z, done, shown };
  }

  it('typing 1, 2 on 50 channels jumps to channel 12 only 1.8 s after the last digit', () => {
    const { z, done, shown } = zapper();
    z.press('1');
    vi.advanceTimersByTime(1000);
    z.press('2');
    vi.advanceTimersByTime(1799);
    expect(done).toEqual([]);
    expect(z.typed()).toBe('12');
    vi.advanceTimersByTime(1);
    expect(done).toEqual([{ kind: 'jump', index: 11 }]);
    expect(shown).toEqual(['1', '12', '']);
  });

  it('typing 9, 9 on 50 channels reports the number and the queue length', () => {
    const { z, done } = zapper();
    z.press('9');
    z.press('9');
    vi.advanceTimersByTime(1800);
    expect(done).toEqual([{ kind: 'out', n: 99, total: 50 }]);
  });

  it('cancel drops the typed number without a result', () => {
    const { z, done } = zapper();
    z.press('4');
    z.cancel();
    vi.advanceTimersByTime(5000);
    expect(done).toEqual([]);
  });
});

describe('sleep timer', () => {
  it.each([
    [0, 15],
    [15, 30],
    [14, 15],
    [30, 60],
    [60, 90],
    [90, 120],
    [120, 0],
    [200, 0],
  ])('%d minutes left: the next press gives %d', (left, next) => {
    expect(nextSleepMinutes(left)).toBe(next);
  });

  it('a full cycle goes off, 15, 30, 60, 90, 120, off', () => {
    const now = 1_000_000;
    const seen: number[] = [];
    let deadline = 0;
    for (let i = 0; i < 6; i++) {
      deadline = cycleSleepDeadline(deadline, now);
      seen.push(sleepMinutesLeft(deadline, now));
    }
    expect(seen).toEqual([15, 30, 60, 90, 120, 0]);
    expect(deadline).toBe(0);
  });

  it('minutes left round up and reach 0 at the deadline', () => {
    expect(sleepMinutesLeft(0, 5)).toBe(0);
    expect(sleepMinutesLeft(1_000 + 14 * 60_000 + 1, 1_000)).toBe(15);
    expect(sleepMinutesLeft(1_000, 1_000)).toBe(0);
  });
});

describe('automatic retries across offline episodes', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    let online = true;
    const reload = vi.fn();
    const r = createAutoRetry({ isOnline: () => online, reload });
    return { r, reload, setOnline: (v: boolean) => (online = v) };
  }

  it('an error on a steady connection stays', () => {
    const { r, reload } = setup();
    r.error();
    vi.advanceTimersByTime(60_000);
    expect(reload).not.toHaveBeenCalled();
  });

  it('after a loss and a return, three errors are retried after 3 s each and the fourth stays', () => {
    const { r, reload, setOnline } = setup();
    setOnline(false);
    r.offline();
    setOnline(true);
    r.online(false);
    vi.advanceTimersByTime(1199);
    expect(reload).toHaveBeenCalledTimes(0);
    vi.advanceTimersByTime(1);
    expect(reload).toHaveBeenCalledTimes(1);
    for (let i = 1; i <= 3; i++) {
      r.error();
      vi.advanceTimersByTime(2999);
      expect(reload).toHaveBeenCalledTimes(i);
      vi.advanceTimersByTime(1);
      expect(reload).toHaveBeenCalledTimes(i + 1);
    }
    r.error();
    vi.advanceTimersByTime(60_000);
    expect(reload).toHaveBeenCalledTimes(4);
  });

  it('an error during the offline episode is not retried and a reload planned before the loss is dropped', () => {
    const { r, reload, setOnline } = setup();
    setOnline(false);
    r.offline();
    setOnline(true);
    r.online(false);
    vi.advanceTimersByTime(1200);
    r.error();
    setOnline(false);
    r.offline();
    r.error();
    vi.advanceTimersByTime(10_000);
    expect(reload).toHaveBeenCalledTimes(1);
    expect(r.state().budget).toBe(0);
  });

  it('coming online without a loss reloads only when a problem is on screen', () => {
    const a = setup();
    a.r.online(false);
    vi.advanceTimersByTime(5000);
    expect(a.reload).not.toHaveBeenCalled();
    const b = setup();
    b.r.online(true);
    vi.advanceTimersByTime(1200);
    expect(b.reload).toHaveBeenCalledTimes(1);
    expect(b.r.state().budget).toBe(3);
  });

  it('a screen opened offline counts as a loss', () => {
    let online = false;
    const reload = vi.fn();
    const r = createAutoRetry({ isOnline: () => online, reload });
    expect(r.state().offline).toBe(true);
    online = true;
    r.online(false);
    vi.advanceTimersByTime(1200);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('channel strip rail', () => {
  it.each([
    [10, 5, { start: 0, end: 10, beforePx: 0, afterPx: 0 }],
    [1000, 500, { start: 470, end: 531, beforePx: 470 * 242, afterPx: 469 * 242 }],
    [1000, 0, { start: 0, end: 31, beforePx: 0, afterPx: 969 * 242 }],
    [1000, 999, { start: 969, end: 1000, beforePx: 969 * 242, afterPx: 0 }],
    [1000, 5000, { start: 969, end: 1000, beforePx: 969 * 242, afterPx: 0 }],
    [0, 3, { start: 0, end: 0, beforePx: 0, afterPx: 0 }],
  ])('%d cards focused at %d: %j', (count, focus, expected) => {
    const w = stripWindow(count, focus);
    expect(w).toEqual(expected);
    expect(w.beforePx + w.afterPx + (w.end - w.start) * 242).toBe(count * 242);
  });

  it.each([
    [1000, 1000, 0, false],
    [1499, 1000, 0, false],
    [1500, 1000, 0, true],
    [3000, 1000, 2500, false],
    [3100, 1000, 2500, true],
  ])('a click at %d (opened %d, last choice %d) counts: %s', (now, opened, last, ok) => {
    expect(stripClickAllowed(now, opened, last)).toBe(ok);
  });

  it.each([
    ['pro tv', 'P'],
    ['  ştiri', 'Ş'],
    ['', '?'],
    ['   ', '?'],
  ])('card letter of %j is %s', (title, letter) => {
    expect(cardLetter(title)).toBe(letter);
  });
});

describe('controls visibility', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [true, 6000],
    [false, 4000],
  ])('live %s: controls hide %d ms after the last poke unless held', (live, delay) => {
    let visible = false;
    let held = false;
    const c = createControlsTimer({ live: () => live, canHide: () => !held, show: () => (visible = true), hide: () => (visible = false) });
    c.poke();
    vi.advanceTimersByTime(delay - 100);
    c.poke();
    vi.advanceTimersByTime(delay - 1);
    expect(visible).toBe(true);
    vi.advanceTimersByTime(1);
    expect(visible).toBe(false);
    held = true;
    c.poke();
    vi.advanceTimersByTime(delay * 3);
    expect(visible).toBe(true);
    c.dispose();
  });
});

describe('queue stepping, end and countdown', () => {
  it.each([
    [2, 10, { kind: 'restart' }],
    [2, 2.5, { kind: 'go', index: 1 }],
    [2, 3, { kind: 'go', index: 1 }],
    [0, 2, { kind: 'none' }],
    [0, 40, { kind: 'restart' }],
  ])('previous at index %d, %d s in: %j', (index, pos, expected) => {
    expect(vodStepBack(index, pos)).toEqual(expected);
  });

  it.each([
    [0, -1, 10, 0],
    [9, 1, 10, 9],
    [4, 1, 10, 5],
    [4, -1, 10, 3],
  ])('live step from %d by %d in %d channels: %d', (i, d, n, expected) => {
    expect(clampStep(i, d, n)).toBe(expected);
  });

  const base = { hasQueue: true, dismissed: false, hasNext: true, durationSec: 1200 };
  it.each([
    [{ ...base, positionSec: 1184.9 }, null],
    [{ ...base, positionSec: 1185 }, 15],
    [{ ...base, positionSec: 1190.5 }, 10],
    [{ ...base, positionSec: 1200 }, 0],
    [{ ...base, positionSec: 1190, dismissed: true }, null],
    [{ ...base, positionSec: 1190, hasNext: false }, null],
    [{ ...base, positionSec: 1190, hasQueue: false }, null],
    [{ ...base, positionSec: 5, durationSec: 0 }, null],
  ])('countdown for %j shows %s', (input, expected) => {
    expect(countdownSeconds(input)).toBe(expected);
  });

  it.each([
    [true, 0, 5, false, { kind: 'error' }],
    [false, 0, 5, false, { kind: 'next', index: 1 }],
    [false, 4, 5, false, { kind: 'stay' }],
    [false, 0, 5, true, { kind: 'stay' }],
    [false, 0, 0, false, { kind: 'stay' }],
  ])('end of live=%s item %d of %d (dismissed %s): %j', (live, i, n, dismissed, expected) => {
    expect(endAction(live, i, n, dismissed)).toEqual(expected);
  });
});

describe('status layers', () => {
  const base = { spinner: false, stall: 'merge' as const, error: '', offline: false };
  it.each([
    [{ ...base, spinner: true }, 'loading', null],
    [{ ...base, stall: 'asteapta' as const }, 'still_connecting', null],
    [{ ...base, spinner: true, error: 'x' }, null, { titleKey: 'playback_error', hint: 'x' }],
    [{ ...base, stall: 'mort' as const }, null, { titleKey: 'stream_stalled', hintKey: 'stream_stalled_hint' }],
    [{ ...base, stall: 'mort' as const, error: 'Playback Error' }, null, { titleKey: 'playback_error', hintKey: 'playback_error_hint' }],
    [{ ...base, error: 'stream indisponibil', offline: true }, null, null],
  ])('%j shows loading %s and error %j', (input, loading, error) => {
    const v = statusView(input);
    expect(v.loading).toBe(loading);
    expect(v.error).toEqual(error);
  });

  it.each([
    [0, '00:00'],
    [65.9, '01:05'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [7322, '2:02:02'],
  ])('%d s reads %s', (s, text) => {
    expect(formatTime(s)).toBe(text);
  });

  it('slider steps are a twentieth of the duration, at least 10 s, and stay inside it', () => {
    expect(sliderStep(100)).toBe(10);
    expect(sliderStep(3600)).toBe(180);
    expect(clampPosition(-5, 100)).toBe(0);
    expect(clampPosition(120, 100)).toBe(100);
  });
});

describe('track preferences on a platform player list', () => {
  const tracks = [
    { index: 0, type: 'AUDIO' as const, language: 'eng', label: 'English', activa: true },
    { index: 1, type: 'AUDIO' as const, language: 'ron', label: 'Română', activa: false },
    { index: 0, type: 'TEXT' as const, language: 'ron', label: 'Română', activa: false },
  ];
  it.each([
    ['auto', 'auto', []],
    ['ron', 'auto', [{ type: 'AUDIO', index: 1 }]],
    ['eng', 'off', [{ type: 'TEXT', index: -1 }]],
    ['deu', 'ron', [{ type: 'TEXT', index: 0 }]],
    ['auto', 'fra', []],
  ])('audio %s, subtitles %s: %j', (a, s, expected) => {
    expect(preferredTrackChoices(tracks, a, s)).toEqual(expected);
  });
});
