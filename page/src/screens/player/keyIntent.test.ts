import { describe, expect, it } from 'vitest';
import type { KeyAction } from '../../nav';
import { mediaControlIntent, playerKeyIntent, type KeyContext, type KeyIntent, type MediaControlInput } from './keyIntent';

const LIVE: KeyContext = {
  live: true,
  hasQueue: true,
  picker: false,
  menuOpen: false,
  stripOpen: false,
  controls: true,
  countdown: false,
  hasDuration: false,
  onLayerButton: false,
  digit: null,
};
const FILM: KeyContext = { ...LIVE, live: false, hasQueue: false, hasDuration: true };
const SEASON: KeyContext = { ...FILM, hasQueue: true };

describe('playerKeyIntent', () => {
  it.each<[string, KeyAction, KeyContext, KeyIntent]>([
    ['Stop leaves, even over a dialog', 'stop', { ...LIVE, menuOpen: true }, { kind: 'leave' }],
    ['the track picker keeps its keys', 'down', { ...LIVE, picker: true }, { kind: 'none' }],
    ['the menu key closes the open menu', 'menu', { ...LIVE, menuOpen: true }, { kind: 'closeMenu' }],
    ['the blue key closes the open menu', 'blue', { ...FILM, menuOpen: true }, { kind: 'closeMenu' }],
    ['other keys belong to the open menu', 'enter', { ...LIVE, menuOpen: true }, { kind: 'none' }],
    ['the channel strip keeps its keys', 'up', { ...LIVE, stripOpen: true }, { kind: 'none' }],
    ['a digit zaps on a queue', 'unknown', { ...LIVE, digit: '7' }, { kind: 'digit', digit: '7' }],
    ['a digit without a queue is not ours', 'unknown', { ...LIVE, hasQueue: false, digit: '7' }, { kind: 'none' }],
    ['Info toggles the panel', 'info', FILM, { kind: 'toggleInfo' }],
    ['the blue key opens the menu', 'blue', LIVE, { kind: 'openMenu' }],
    ['Enter on Retry or Back is the button’s', 'enter', { ...LIVE, onLayerButton: true }, { kind: 'none' }],
    ['Enter on live opens the strip', 'enter', LIVE, { kind: 'openStrip' }],
    ['Enter on a single live channel does nothing', 'enter', { ...LIVE, hasQueue: false }, { kind: 'swallow' }],
    ['Up on live is the channel before', 'up', LIVE, { kind: 'liveStep', delta: -1 }],
    ['channel down on live is the next channel', 'channeldown', LIVE, { kind: 'liveStep', delta: 1 }],
    ['a seek on live does nothing', 'forward', LIVE, { kind: 'swallow' }],
    ['the colour keys open the track pickers', 'green', LIVE, { kind: 'picker', type: 'AUDIO' }],
    ['yellow is subtitles', 'yellow', FILM, { kind: 'picker', type: 'TEXT' }],
    ['arrows over a film belong to its bar', 'left', FILM, { kind: 'none' }],
    ['arrows with the bar hidden only bring it up', 'left', { ...FILM, controls: false }, { kind: 'swallow' }],
    [
      'Enter in the countdown with the bar hidden plays the next episode',
      'enter',
      { ...SEASON, controls: false, countdown: true },
      { kind: 'next' },
    ],
    ['Enter in the countdown with the bar shown is the bar’s', 'enter', { ...SEASON, countdown: true }, { kind: 'none' }],
    ['channel up in a season is previous', 'channelup', SEASON, { kind: 'previous' }],
    ['channel down in a season is next', 'channeldown', SEASON, { kind: 'next' }],
    ['play/pause toggles a film', 'playpause', FILM, { kind: 'togglePause' }],
    ['pause pauses a film', 'pause', FILM, { kind: 'pause' }],
    ['pause on live does nothing', 'pause', LIVE, { kind: 'swallow' }],
    ['play always plays', 'play', LIVE, { kind: 'play' }],
    ['fast forward is 15 s', 'forward', FILM, { kind: 'seekBy', seconds: 15 }],
    ['rewind is 5 s back', 'rewind', FILM, { kind: 'seekBy', seconds: -5 }],
    ['Back is left to the back handlers', 'back', FILM, { kind: 'none' }],
    ['red records a live channel where the host records', 'red', { ...LIVE, canRecord: true }, { kind: 'toggleRecord' }],
    ['red does nothing where recording is not possible', 'red', LIVE, { kind: 'none' }],
    ['red does not record a film', 'red', { ...FILM, canRecord: true }, { kind: 'none' }],
    ['red belongs to the open menu', 'red', { ...LIVE, canRecord: true, menuOpen: true }, { kind: 'none' }],
  ])('%s', (_name, action, ctx, intent) => {
    expect(playerKeyIntent(action, ctx)).toEqual(intent);
  });
});

describe('mediaControlIntent', () => {
  it.each<[string, MediaControlInput, KeyContext, KeyIntent]>([
    ['Next on live is the channel-down key: the next channel', { action: 'next' }, LIVE, { kind: 'liveStep', delta: 1 }],
    ['Previous on live is the channel before', { action: 'previous' }, LIVE, { kind: 'liveStep', delta: -1 }],
    ['Next in a season is the next episode', { action: 'next' }, SEASON, { kind: 'next' }],
    ['Next keeps away from an open menu, as the key does', { action: 'next' }, { ...LIVE, menuOpen: true }, { kind: 'none' }],
    ['Stop leaves the player', { action: 'stop' }, FILM, { kind: 'leave' }],
    ['PlayPause pauses a live stream too', { action: 'playpause' }, LIVE, { kind: 'togglePause' }],
    ['Pause on live pauses', { action: 'pause' }, LIVE, { kind: 'pause' }],
    ['Play resumes', { action: 'play' }, FILM, { kind: 'play' }],
    ['Seek moves a film by its seconds', { action: 'seek', seconds: -30 }, FILM, { kind: 'seekBy', seconds: -30 }],
    ['SetPosition goes to a place in a film', { action: 'position', seconds: 120 }, FILM, { kind: 'seekTo', seconds: 120 }],
    ['a live stream cannot seek', { action: 'seek', seconds: 10 }, LIVE, { kind: 'swallow' }],
    ['a seek without seconds does nothing', { action: 'seek' }, FILM, { kind: 'swallow' }],
    ['an unknown control is not the player’s', { action: 'eject', seconds: 1 }, FILM, { kind: 'none' }],
  ])('%s', (_name, control, context, intent) => {
    expect(mediaControlIntent(control, context)).toEqual(intent);
  });
});
