// Phrases that depend on grammatical number. They are built here rather than stored in the text
// tables because Romanian needs a third form ("20 de canale") that a one/other table cannot hold.

export type Lang = 'en' | 'ro' | 'es' | 'fr' | 'de';

/** The magnitude the grammar looks at: the absolute value, truncated to an integer. */
function magnitude(n: number): number {
  return Math.trunc(Math.abs(n));
}

function isOne(n: number): boolean {
  return magnitude(n) === 1;
}

/**
 * Romanian puts "de" between a number and its noun from 20 on, and again for every round hundred:
 * "19 canale", "20 de canale", "101 canale", "100 de canale". Zero takes no "de".
 */
export function takesRomanianDe(n: number): boolean {
  const t = magnitude(n);
  if (t === 0) return false;
  const rest = t % 100;
  return rest === 0 || rest >= 20;
}

/** N, then "de " when the Romanian rule asks for it, then the plural noun. */
function romanianCount(n: number, noun: string): string {
  return `${n} ${takesRomanianDe(n) ? 'de ' : ''}${noun}`;
}

function daysPhrase(lang: Lang, n: number): string {
  const one = isOne(n);
  switch (lang) {
    case 'ro':
      return one ? '1 zi' : romanianCount(n, 'zile');
    case 'es':
      return one ? '1 día' : `${n} días`;
    case 'fr':
      return one ? '1 jour' : `${n} jours`;
    case 'de':
      return one ? '1 Tag' : `${n} Tage`;
    default:
      return one ? '1 day' : `${n} days`;
  }
}

/** The remaining-days phrase shown after a line's expiry date ("30 de zile rămase"). */
export function daysLeftPhrase(lang: Lang, n: number): string {
  const one = isOne(n);
  let word: string;
  switch (lang) {
    case 'ro':
      word = one ? 'rămasă' : 'rămase';
      break;
    case 'es':
      word = one ? 'restante' : 'restantes';
      break;
    case 'fr':
      word = one ? 'restant' : 'restants';
      break;
    case 'de':
      word = 'übrig';
      break;
    default:
      word = 'left';
  }
  return `${daysPhrase(lang, n)} ${word}`;
}

/** A count of channels ("1 canal", "20 de canale"); German uses "Sender" for both numbers. */
export function channelsPhrase(lang: Lang, n: number): string {
  const one = isOne(n);
  switch (lang) {
    case 'ro':
      return one ? '1 canal' : romanianCount(n, 'canale');
    case 'es':
      return one ? '1 canal' : `${n} canales`;
    case 'fr':
      return one ? '1 chaîne' : `${n} chaînes`;
    case 'de':
      return `${n} Sender`;
    default:
      return one ? '1 channel' : `${n} channels`;
  }
}

/** The object of the "show hidden groups again?" question. */
export function hiddenGroupsPhrase(lang: Lang, n: number): string {
  const one = isOne(n);
  switch (lang) {
    case 'ro':
      return one ? 'grupa ascunsă' : `toate cele ${romanianCount(n, 'grupe ascunse')}`;
    case 'es':
      return one ? 'el grupo oculto' : `los ${n} grupos ocultos`;
    case 'fr':
      return one ? 'le groupe masqué' : `les ${n} groupes masqués`;
    case 'de':
      return one ? 'Die ausgeblendete Gruppe' : `Alle ${n} ausgeblendeten Gruppen`;
    default:
      return one ? 'the hidden group' : `all ${n} hidden groups`;
  }
}
