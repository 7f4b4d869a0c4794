import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import {
  LANG_STORAGE_KEY,
  currentLanguage,
  currentLocale,
  detectLanguage,
  onLanguageChange,
  setLanguage,
  t,
  useLocalisation,
} from './index';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('language at start', () => {
  it.each([
    ['Brazilian Portuguese then Canadian French', null, { languages: ['pt-BR', 'fr-CA'] }, 'fr'],
    ['only Italian', null, { languages: ['it-IT'], language: 'it-IT' }, 'en'],
    ['a stored choice', 'ro', { languages: ['fr-FR'] }, 'ro'],
    ['a stored code outside the five', 'it', { languages: ['de-AT'] }, 'de'],
    ['upper-case tags', null, { languages: ['ES-mx'] }, 'es'],
    ['no list, a single preferred language', null, { language: 'de-CH' }, 'de'],
    ['no preference at all', null, {}, 'en'],
  ])('%s', (_name, stored, nav, expected) => {
    if (stored !== null) localStorage.setItem(LANG_STORAGE_KEY, stored);
    vi.stubGlobal('navigator', nav);
    expect(detectLanguage()).toBe(expected);
  });

  it('treats unreadable storage as no stored choice', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    vi.stubGlobal('navigator', { languages: ['fr-BE'] });
    expect(detectLanguage()).toBe('fr');
  });
});

describe('setLanguage', () => {
  beforeEach(() => setLanguage('en'));

  it('switches, stores the code, labels the document and tells the listeners once', () => {
    const listener = vi.fn();
    const stop = onLanguageChange(listener);
    setLanguage('ro');
    setLanguage('ro'); // the current language again
    setLanguage('it'); // not one of ours
    stop();
    setLanguage('de'); // after unsubscribing

    expect(listener.mock.calls).toEqual([['ro']]);
    expect(currentLanguage()).toBe('de');
    expect(localStorage.getItem(LANG_STORAGE_KEY)).toBe('de');
    expect(document.documentElement.lang).toBe('de');
    expect(currentLocale()).toBe('de-DE');
    expect(t('back')).toBe('Zurück');
  });

  it('still switches when storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    setLanguage('es');
    expect(currentLanguage()).toBe('es');
    expect(t('retry')).toBe('Reintentar');
  });

  it('redraws a screen that uses the localisation', async () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    function Label() {
      const { t: tr, lang, locale } = useLocalisation();
      return createElement('span', null, `${lang} ${locale} ${tr('season', { n: 2 })}`);
    }
    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () => root.render(createElement(Label)));
    expect(host.textContent).toBe('en en-US Season 2');
    await act(async () => setLanguage('fr'));
    expect(host.textContent).toBe('fr fr-FR Saison 2');
    await act(async () => root.unmount());
  });
});
