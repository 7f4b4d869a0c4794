import { translate } from './index';

describe('translate', () => {
  it.each([
    ['ro', 'back', undefined, 'Înapoi'],
    ['de', 'back', undefined, 'Zurück'],
    ['it', 'back', undefined, 'Back'], // a language without a table reads English
    ['ro', 'no_such_key', undefined, 'no_such_key'], // missing everywhere shows the key
    ['en', 'toString', undefined, 'toString'], // object built-ins are not texts
    ['en', 'season', undefined, 'Season {n}'], // no values: the text comes back unchanged
  ])('%s %s gives the right text', (lang, key, values, expected) => {
    expect(translate(lang, key, values)).toBe(expected);
  });

  it.each([
    ['fills a value', 'scroll_more', { shown: 80, total: 120 }, '80 of 120 — scroll for more'],
    ['leaves a placeholder without a value', 'a11y_program', { title: 'News', from: '20:00' }, 'News, 20:00 to {to}'],
    ['treats null as no value', 'a11y_qr', { url: null }, 'QR code for {url}'],
    ['inserts replacement patterns literally', 'a11y_now_playing', { title: "$& $' $1" }, "Now playing: $& $' $1"],
    ['does not fill placeholders inside a value', 'a11y_program', { title: '{to}', from: '{n}', to: '21:00', n: 3 }, '{to}, {n} to 21:00'],
    ['does not compute phrases from a text n', 'bar_channels', { n: '5' }, '{canale}'],
    ['lets the computed phrase win over a caller value', 'bar_channels', { n: 2, canale: 'x' }, '2 channels'],
  ])('%s', (_name, key, values, expected) => {
    expect(translate('en', key, values)).toBe(expected);
  });

  it('states an out-of-range channel number in English exactly', () => {
    expect(translate('en', 'channel_out_of_range', { n: 7, total: 1 })).toBe('Channel 7 does not exist here — this group has 1 channel.');
  });

  it('fills a placeholder that occurs more than once', () => {
    // No table text repeats a placeholder today, so an unknown key carries the text through.
    expect(translate('en', '{a} and {a}', { a: 'x' })).toBe('x and x');
  });
});

describe('number-dependent phrases', () => {
  it.each([
    [1, '1 canal'],
    [19, '19 canale'],
    [20, '20 de canale'],
    [100, '100 de canale'],
    [101, '101 canale'],
    [119, '119 canale'],
    [120, '120 de canale'],
    [0, '0 canale'],
    [-20, '-20 de canale'],
  ])('Romanian counts %d channels as "%s"', (n, expected) => {
    expect(translate('ro', 'bar_channels', { n })).toBe(expected);
  });

  it.each([
    ['en', 1, '1 channel'],
    ['en', 2, '2 channels'],
    ['es', 1, '1 canal'],
    ['es', 3, '3 canales'],
    ['fr', 1, '1 chaîne'],
    ['fr', 0, '0 chaînes'],
    ['de', 1, '1 Sender'],
    ['de', 7, '7 Sender'],
  ])('%s counts %d channels as "%s"', (lang, n, expected) => {
    expect(translate(lang, 'a11y_n_channels', { n })).toBe(expected);
  });

  it.each([
    ['ro', 30, '1 ianuarie 2027 · 30 de zile rămase'],
    ['ro', 1, '1 ianuarie 2027 · 1 zi rămasă'],
    ['ro', 5, '1 ianuarie 2027 · 5 zile rămase'],
    ['en', 1, '1 ianuarie 2027 · 1 day left'],
    ['es', 2, '1 ianuarie 2027 · 2 días restantes'],
    ['fr', 1, '1 ianuarie 2027 · 1 jour restant'],
    ['de', 3, '1 ianuarie 2027 · 3 Tage übrig'],
  ])('%s shows %d remaining days after the expiry date', (lang, n, expected) => {
    expect(translate(lang, 'line_expires_on', { date: '1 ianuarie 2027', n })).toBe(expected);
  });

  it.each([
    ['en', 1, 'Show the hidden group again?'],
    ['en', 4, 'Show all 4 hidden groups again?'],
    ['ro', 1, 'Afișezi din nou grupa ascunsă?'],
    ['ro', 25, 'Afișezi din nou toate cele 25 de grupe ascunse?'],
    ['de', 1, 'Die ausgeblendete Gruppe wieder anzeigen?'],
    ['de', 2, 'Alle 2 ausgeblendeten Gruppen wieder anzeigen?'],
  ])('%s asks about %d hidden groups', (lang, n, expected) => {
    expect(translate(lang, 'groups_show_all_q', { n })).toBe(expected);
  });
});
