import { LANGS, TABLES } from './index';

const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();

describe('text tables', () => {
  const englishKeys = Object.keys(TABLES.en);

  it('English holds the 330 keys', () => {
    expect(englishKeys).toHaveLength(330);
    expect(new Set(englishKeys).size).toBe(330);
  });

  it.each(LANGS.filter((l) => l !== 'en'))('%s has the English keys in the English order', (lang) => {
    expect(Object.keys(TABLES[lang])).toEqual(englishKeys);
  });

  it.each(LANGS.filter((l) => l !== 'en'))('%s uses the same placeholders as English for every key', (lang) => {
    const table: Record<string, string> = TABLES[lang];
    const differing = englishKeys.filter(
      (key) => placeholders(table[key]).join(',') !== placeholders((TABLES.en as Record<string, string>)[key]).join(','),
    );
    expect(differing).toEqual([]);
  });

  it.each(LANGS)('%s has no empty text and no stray braces', (lang) => {
    for (const [key, text] of Object.entries(TABLES[lang])) {
      expect(text.trim(), key).not.toBe('');
      expect(text.replace(/\{[A-Za-z0-9_]+\}/g, ''), key).not.toMatch(/[{}]/);
    }
  });

  it('Romanian is written with comma-below ș and ț, never the cedilla look-alikes', () => {
    const texts = Object.values(TABLES.ro).join('\n');
    expect(texts).not.toMatch(/[şţŞŢ]/);
    expect(texts).toMatch(/[ăâîșț]/);
  });

  it('writes the product name and the default PIN into the texts that show them', () => {
    expect(TABLES.en.exit_title).toBe('Exit Orvenza Player Plus?');
    expect(TABLES.en.disclaimer_title).toBe('Orvenza Player Plus does not sell playlists or subscriptions');
    for (const lang of LANGS) {
      expect(TABLES[lang].pin_default_hint).toContain('0000');
      expect(TABLES[lang].pin_still_default).toContain('0000');
    }
  });
});
