import { describe, expect, test } from 'vitest';
import { applyTrackPreferences, languageLabel, listVideoTracks, normaliseLanguage, selectVideoTrack } from './tracks';

describe('language codes', () => {
  test.each([
    ['', 'und'],
    ['   ', 'und'],
    ['ro', 'ron'],
    ['RO', 'ron'],
    [' en-US ', 'eng'],
    ['pt_BR', 'por'],
    ['no', 'nor'],
    ['ger', 'deu'],
    ['fre', 'fra'],
    ['rum', 'ron'],
    ['dut', 'nld'],
    ['gre', 'ell'],
    ['cze', 'ces'],
    ['deu', 'deu'],
    ['ko', 'ko'],
    ['kor', 'kor'],
    ['-x', 'und'],
  ])('%j is %s', (code, want) => {
    expect(normaliseLanguage(code)).toBe(want);
  });

  test.each<[string, string | undefined, number, string]>([
    ['ro', undefined, 1, 'Română'],
    ['ger', '', 2, 'Deutsch'],
    ['el', '  ', 1, 'Ελληνικά'],
    ['ja', undefined, 1, '日本語'],
    ['ara', undefined, 1, 'العربية'],
    ['en', 'Director commentary', 3, 'Director commentary'],
    ['kor', undefined, 1, 'KOR'],
    ['', undefined, 4, '#4'],
    ['und', undefined, 2, '#2'],
  ])('%j with label %j at %i is called %s', (code, label, pos, want) => {
    expect(languageLabel(code, label, pos)).toBe(want);
  });
});

interface FakeAudio {
  enabled: boolean;
  language: string;
  label: string;
}
interface FakeText {
  kind: string;
  language: string;
  label: string;
  mode: string;
}

function fakeVideo(audio: FakeAudio[], text: FakeText[]): HTMLVideoElement {
  return { audioTracks: audio, textTracks: text } as unknown as HTMLVideoElement;
}
const a = (language: string, enabled = false, label = ''): FakeAudio => ({ language, enabled, label });
const s = (language: string, mode = 'disabled', kind = 'subtitles', label = ''): FakeText => ({ language, mode, kind, label });

describe('track list of the video element', () => {
  test('lists audio and text tracks with normalised languages, skipping metadata', () => {
    const v = fakeVideo([a('en', true), a('ro', false, 'Dublaj')], [s('fr', 'showing'), s('', 'hidden', 'metadata'), s('')]);
    expect(listVideoTracks(v)).toEqual([
      { index: 0, type: 'AUDIO', language: 'eng', label: 'English', activa: true },
      { index: 1, type: 'AUDIO', language: 'ron', label: 'Dublaj', activa: false },
      { index: 0, type: 'TEXT', language: 'fra', label: 'Français', activa: true },
      { index: 2, type: 'TEXT', language: 'und', label: '#3', activa: false },
    ]);
  });

  test('a single audio track and a missing audio list give no audio entries', () => {
    expect(listVideoTracks(fakeVideo([a('en', true)], []))).toEqual([]);
    expect(listVideoTracks({ textTracks: [s('de')] } as unknown as HTMLVideoElement)).toEqual([
      { index: 0, type: 'TEXT', language: 'deu', label: 'Deutsch', activa: false },
    ]);
  });

  test('selecting audio enables exactly that track', () => {
    const audio = [a('en', true), a('ro'), a('de')];
    selectVideoTrack(fakeVideo(audio, []), 'AUDIO', 2);
    expect(audio.map((t) => t.enabled)).toEqual([false, false, true]);
  });

  test('selecting text shows that track, disables others and leaves metadata alone; -1 turns all off', () => {
    const text = [s('en', 'showing'), s('', 'hidden', 'metadata'), s('ro')];
    const v = fakeVideo([], text);
    selectVideoTrack(v, 'TEXT', 2);
    expect(text.map((t) => t.mode)).toEqual(['disabled', 'hidden', 'showing']);
    selectVideoTrack(v, 'TEXT', -1);
    expect(text.map((t) => t.mode)).toEqual(['disabled', 'hidden', 'disabled']);
  });

  test('an audio index out of range changes nothing', () => {
    const audio = [a('en', true), a('ro')];
    selectVideoTrack(fakeVideo(audio, []), 'AUDIO', 5);
    expect(audio.map((t) => t.enabled)).toEqual([true, false]);
  });
});

describe('track preferences', () => {
  test.each<[string, string, string, boolean[], string[]]>([
    ['audio by two-letter preference, subtitles by language', 'ro', 'fr', [false, true, false], ['disabled', 'showing', 'disabled']],
    ['first track of the language wins', 'de', 'auto', [false, false, true], ['showing', 'disabled', 'disabled']],
    ['auto leaves both alone', 'auto', 'auto', [true, false, false], ['showing', 'disabled', 'disabled']],
    ['off disables every subtitle', 'auto', 'off', [true, false, false], ['disabled', 'disabled', 'disabled']],
    ['a missing language changes nothing', 'ja', 'ja', [true, false, false], ['showing', 'disabled', 'disabled']],
    ['bibliographic code preference', 'rum', 'fre', [false, true, false], ['disabled', 'showing', 'disabled']],
  ])('%s', (_n, audioPref, subPref, audioWant, textWant) => {
    const audio = [a('eng', true), a('ron'), a('de'), a('de')];
    const text = [s('en', 'showing'), s('fra'), s('fr')];
    applyTrackPreferences(fakeVideo(audio, text), audioPref, subPref);
    expect(audio.slice(0, 3).map((t) => t.enabled)).toEqual(audioWant);
    expect(text.map((t) => t.mode)).toEqual(textWant);
  });

  test('an already active preferred track is not touched', () => {
    const audio = [a('eng', true), a('ron')];
    let writes = 0;
    const tracked = audio.map((t) => {
      let enabled = t.enabled;
      return {
        language: t.language,
        label: '',
        get enabled() {
          return enabled;
        },
        set enabled(v: boolean) {
          writes++;
          enabled = v;
        },
      };
    });
    applyTrackPreferences(fakeVideo(tracked, []), 'en', 'off');
    expect(writes).toBe(0);
  });
});
