import { describe, expect, it } from 'vitest';
import { offlineUsable, type OfflineState } from './offline';

// The saved device status stands in for the vendor service for 72 hours after it was saved, by
// the clock of the moment.

const SAVED = Date.parse('2026-03-29T12:00:00Z');
const H = 3600_000;
const state: OfflineState = { v: 1, la: SAVED, stare: { mac: '', device_key: '', name: '', playlists: [] } };

describe('the offline grace across clock jumps', () => {
  it.each([
    ['just saved', 0, true],
    ['the clock an hour forward', H, true],
    ['the clock an hour forward at 71 h 30 min', 72.5 * H, false],
    ['exactly 72 h', 72 * H, true],
    ['72 h and a millisecond', 72 * H + 1, false],
    // A save time in the future is refused, so a clock set back after saving ends the grace until
    // it passes the save time again.
    ['the clock an hour back', -H, false],
  ])('%s: usable %s', (_when, since, usable) => {
    expect(offlineUsable(state, SAVED + since)).toBe(usable);
  });
});
