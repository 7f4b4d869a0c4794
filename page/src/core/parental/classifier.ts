// Adult-group classifier. Lists carry no flag for adult content, so the lock is decided by the
// group's name alone: a keyword anywhere in it, a word beginning with "sex", or one short piece
// (between separators) that on its own marks an adult group ("hot", "18", "x", ...).

const KEYWORDS: readonly string[] = [
  'xxx',
  'porn',
  'adult',
  '18+',
  '+18',
  '18 +',
  'erotic',
  'erotik',
  'erotique',
  'hardcore',
  'nsfw',
  'brazzers',
  'playboy',
  'hustler',
  'pornhub',
  'onlyfans',
  'sexy',
  'hentai',
  'milf',
  'fetish',
  'camgirl',
  'redlight',
  'red light',
  'picant',
  'pentru maturi',
  'solo adultos',
  'para adultos',
  'charme',
  'vivid',
  'dorcel',
  'marc dorcel',
  'penthouse',
  'private gold',
  'sextreme',
  'blue hustler',
  'adulti',
  'adulți',
  'adultos',
  'adultes',
  'erwachsene',
  'vixen',
  'naughty',
];

const PIECES: ReadonlySet<string> = new Set(['sex', 'hot', 'x', '18', 'eros', 'prive', 'privé', 'nuit', 'maturi', 'rosu', 'roșu']);

// "sex" right after the start or after anything that is not a letter, digit or underscore, so
// "Sex Channel" and "Non-Sexual" match while "Essex" and "Unisex" do not. Unicode-aware, so a
// letter such as "é" in front still counts as part of the word.
const WORD_SEX = /(?<![\p{L}\p{N}_])sex/u;

// Pieces are what remains between runs of characters that are neither letters, digits nor "+".
const SEPARATORS = /[^\p{L}\p{N}+]+/u;

/**
 * Lower-cases the name in one composed form. Romanian lists write ș and ț both with the comma
 * below and with the older cedilla; both spellings are read as the comma form.
 */
function normalise(name: string): string {
  return name.normalize('NFC').toLowerCase().replace(/ş/g, 'ș').replace(/ţ/g, 'ț');
}

export function isAdultName(name: string | null | undefined): boolean {
  if (!name) return false;
  const text = normalise(String(name));
  if (KEYWORDS.some((k) => text.includes(k))) return true;
  if (WORD_SEX.test(text)) return true;
  return text.split(SEPARATORS).some((piece) => PIECES.has(piece));
}
