import { readAccountInfo } from '../../core/xtream';
import { translate, type TextValues } from '../../i18n';
import { DAY_MS, expiryText, expiryView } from './expiry';

// Dates are shown in local time; the table is written for a clock at noon UTC.
process.env.TZ = 'UTC';

const NOW = Date.UTC(2026, 5, 10, 12, 0, 0);
const secondsFromNow = (ms: number) => Math.floor((NOW + ms) / 1000);
const en = (key: string, values?: TextValues) => translate('en', key, values);
const ro = (key: string, values?: TextValues) => translate('ro', key, values);

/** The expiry row for a panel answer's `user_info`: its text and colour, or null for no row. */
function row(userInfo: Record<string, unknown>, t = en, locale = 'en-US') {
  const view = expiryView(readAccountInfo({ user_info: userInfo }).expDate, NOW, locale);
  return view && { text: expiryText(view, t), danger: view.kind === 'date' && view.danger };
}

describe('line expiry', () => {
  it.each([
    ['3 days ahead', { exp_date: secondsFromNow(3 * DAY_MS + 3_600_000) }, { text: 'June 13, 2026 · 3 days left', danger: true }],
    [
      'as text, 30 days ahead',
      { exp_date: String(secondsFromNow(30 * DAY_MS + 60_000)) },
      { text: 'July 10, 2026 · 30 days left', danger: false },
    ],
    ['exactly 7 days ahead', { exp_date: secondsFromNow(7 * DAY_MS) }, { text: 'June 17, 2026 · 7 days left', danger: false }],
    ['a few hours ahead', { exp_date: secondsFromNow(5 * 3_600_000) }, { text: 'June 10, 2026 · 0 days left', danger: true }],
    ['two days ago', { exp_date: secondsFromNow(-2 * DAY_MS) }, { text: 'expired on June 8, 2026', danger: true }],
    ['one second ago', { exp_date: secondsFromNow(-1000) }, { text: 'expired on June 10, 2026', danger: true }],
    ['0', { exp_date: 0 }, { text: 'No expiry date', danger: false }],
    ['"0"', { exp_date: '0' }, { text: 'No expiry date', danger: false }],
    ['null', { exp_date: null }, { text: 'No expiry date', danger: false }],
    ['empty', { exp_date: '' }, { text: 'No expiry date', danger: false }],
  ])('an expiry %s reads as %j', (_case, info, expected) => {
    expect(row(info)).toEqual(expected);
  });

  it.each([
    ['absent', {}],
    ['not a number', { exp_date: 'soon' }],
  ])('an expiry that is %s gives no row', (_case, info) => {
    expect(row(info)).toBeNull();
  });

  it('counts the days in Romanian with the date in the Romanian locale', () => {
    expect(row({ exp_date: secondsFromNow(30 * DAY_MS + 60_000) }, ro, 'ro-RO')).toEqual({
      text: '10 iulie 2026 · 30 de zile rămase',
      danger: false,
    });
  });
});

describe('account information from the panel', () => {
  it('reads numbers sent as text and tells a missing maximum apart', () => {
    expect(readAccountInfo({ user_info: { status: 'Active', active_cons: '1', max_connections: '2' } })).toMatchObject({
      status: 'Active',
      activeCons: 1,
      maxConnections: 2,
    });
    expect(readAccountInfo({ user_info: { status: 'Active' } })).toMatchObject({ activeCons: 0, maxConnections: undefined });
    expect(readAccountInfo('garbage')).toEqual({ status: '', expDate: undefined, activeCons: 0, maxConnections: undefined });
  });
});
