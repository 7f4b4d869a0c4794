import { translate, type TextValues } from '../../i18n';
import {
  PLAYER_CYCLES,
  dohText,
  groupChoice,
  groupEntries,
  nextDohProvider,
  nextInCycle,
  openingSection,
  questionForm,
  readDohInfo,
  showAllGate,
  streamFormatText,
  trackLangText,
  type GroupEntry,
} from './model';

const t = (key: string, values?: TextValues) => translate('en', key, values);

/** Every value a cycle passes through, starting from `first`, until it comes back. */
function walk<T>(values: readonly T[], first: T): T[] {
  const seen = [first];
  for (let v = nextInCycle(values, first); v !== first; v = nextInCycle(values, v)) seen.push(v);
  return seen;
}

describe('settings cycles', () => {
  it.each([
    ['aspect', 'fit', ['fit', 'fill', 'zoom']],
    ['subScale', 'small', ['small', 'normal', 'large']],
    ['streamFormat', 'auto', ['auto', 'ts', 'm3u8']],
    ['homeStyle', 'classic', ['classic', 'tint', 'cards']],
    ['audioLang', 'auto', ['auto', 'ron', 'eng', 'spa', 'fra', 'deu', 'ita', 'tur', 'ara']],
    ['subLang', 'off', ['off', 'auto', 'ron', 'eng', 'spa', 'fra', 'deu', 'ita', 'tur', 'ara']],
  ] as const)('%s goes round from %s through %j and back', (key, first, order) => {
    expect(walk(PLAYER_CYCLES[key] as readonly string[], first)).toEqual(order);
  });

  it('a value outside the cycle starts it from the top', () => {
    expect(nextInCycle(['a', 'b'], 'z')).toBe('a');
  });

  it.each([
    ['auto', 'Automatic'],
    ['ts', 'MPEG-TS (.ts)'],
    ['m3u8', 'HLS (.m3u8)'],
  ] as const)('stream format %s reads %j', (f, text) => {
    expect(streamFormatText(f, t)).toBe(text);
  });

  it.each([
    ['auto', 'Automatic'],
    ['off', 'Off'],
    ['ron', 'Română'],
    ['tur', 'Türkçe'],
    ['ara', 'العربية'],
  ] as const)('track language %s reads %j', (v, text) => {
    expect(trackLangText(v, t)).toBe(text);
  });

  it.each([
    ['player', 'player'],
    ['contact', 'contact'],
    ['nonsense', 'general'],
    [undefined, 'general'],
  ])('a route asking for %j opens %j', (asked, opened) => {
    expect(openingSection(asked)).toBe(opened);
  });
});

describe('showing hidden groups again', () => {
  const groups: GroupEntry[] = [
    { id: '1', label: 'Știri' },
    { id: '2', label: 'Sport' },
    { id: '4', label: 'Adulți 18+' },
  ];

  it.each([
    [['1'], 'confirm'],
    [['1', '2'], 'confirm'],
    [['1', '4'], 'pin'],
    [['4'], 'pin'],
    // A group the panel no longer lists may have been an adult one.
    [['9'], 'pin'],
    [['2', '9'], 'pin'],
  ] as const)('with %j hidden, "show all" asks for the %s', (hidden, gate) => {
    expect(showAllGate(hidden, groups)).toBe(gate);
  });

  it('asks the PIN only to show a hidden adult group, never to hide one', () => {
    expect(groupChoice(true, groups[2])).toBe('pin');
    expect(groupChoice(false, groups[2])).toBe('toggle');
    expect(groupChoice(true, groups[0])).toBe('toggle');
  });

  it('reads the panel categories once each, naming a nameless one by its id', () => {
    const raw = [
      { category_id: '1', category_name: ' Știri ' },
      { category_id: 2, category_name: '' },
      { category_id: '1', category_name: 'again' },
      null,
      { category_name: 'no id' },
    ];
    expect(groupEntries(raw)).toEqual([
      { id: '1', label: 'Știri' },
      { id: '2', label: '2' },
    ]);
    expect(groupEntries({ error: 'x' })).toEqual([]);
  });
});

describe('secure DNS choice', () => {
  const providers = [
    { id: 1, label: 'Cloudflare' },
    { id: 2, label: 'Google' },
    { id: 3, label: 'AdGuard' },
    { id: 4, label: 'Quad9' },
  ];

  it.each([
    [1, 2],
    [4, 0],
    [0, 1],
    // A hand-written value outside the table resolves like off; the next choice is the first provider.
    [9, 1],
  ])('from provider %i the next choice is %i', (provider, next) => {
    expect(nextDohProvider({ provider, providers })).toBe(next);
  });

  it.each([
    [2, 'Google'],
    [0, 'Off'],
    [9, 'Off'],
  ])('provider %i reads %j', (provider, text) => {
    expect(dohText({ provider, providers }, t)).toBe(text);
  });

  it('takes only well-formed providers from the host and refuses other answers', () => {
    expect(readDohInfo({ provider: 1, providers: [...providers, { id: 0, label: 'Off' }, { id: 5 }, 'x'] })).toEqual({
      provider: 1,
      providers,
    });
    expect(readDohInfo('comandă indisponibilă')).toBeNull();
    expect(readDohInfo({ providers })).toBeNull();
  });
});

describe('the update check row', () => {
  it.each([
    ['en', 'Update available', 'Update available?'],
    ['es', 'Actualización disponible', '¿Actualización disponible?'],
    ['fr', 'Mise à jour disponible ', 'Mise à jour disponible\u202f?'],
  ] as const)('asks in %s', (lang, text, asked) => {
    expect(questionForm(text, lang)).toBe(asked);
  });
});
