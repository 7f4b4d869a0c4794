import { afterEach, describe, expect, it } from 'vitest';
import { parseXtreamUrl, timeshiftUrl } from '../../core/xtream';
import { initParental, isLocked, setParentalEnabled } from '../../core/parental';
import { indexChannels, lockedGroupIds, xtreamList } from '../live/model';
import { archiveDate, archiveProgrammes, catchupChannels } from './model';

const session = parseXtreamUrl('http://panel.example.com:8080/get.php?username=demo&password=demo')!;
const b64 = (s: string) => Buffer.from(s, 'utf8').toString('base64');

const categories = [
  { category_id: '1', category_name: 'Știri' },
  { category_id: '4', category_name: 'Adulți 18+' },
  { category_id: '3', category_name: 'Copii' },
];
const streams = [
  { stream_id: 101, name: 'Demo Știri', category_id: '1', tv_archive: 1, stream_icon: 'images/101.png' },
  { stream_id: 102, name: 'Fără arhivă', category_id: '1', tv_archive: 0 },
  { stream_id: 107, name: 'Noapte', category_id: '4', tv_archive: 1 },
  { stream_id: 108, name: 'Hot Movies', category_id: '3', tv_archive: 1 },
  { stream_id: 106, name: 'Muzică', category_id: '3', tv_archive: '1' },
  { stream_id: 101, name: 'Demo Știri', category_id: '1', tv_archive: 1 },
];

function channelsWith(parentalOn: boolean) {
  setParentalEnabled(parentalOn);
  const list = xtreamList(session, categories, streams);
  const locked = lockedGroupIds(list, indexChannels(list), isLocked);
  return catchupChannels(list, locked, parentalOn).map((c) => [c.sid, c.categoryName]);
}

afterEach(() => {
  setParentalEnabled(false);
});

describe('catch-up channels', () => {
  it('keeps archive channels once each with their category names; with parental control on, locked groups and adult names are left out', async () => {
    await initParental();
    expect(channelsWith(true)).toEqual([
      [101, 'Știri'],
      [106, 'Copii'],
    ]);
  });

  it('with parental control off keeps every archive channel', async () => {
    await initParental();
    expect(channelsWith(false)).toEqual([
      [101, 'Știri'],
      [107, 'Adulți 18+'],
      [108, 'Copii'],
      [106, 'Copii'],
    ]);
  });
});

describe('archive programmes', () => {
  const NOW = 1_773_000_000;
  const row = (start: number, mins: number, title: string, archive: unknown) => ({
    start: '2026-03-08 22:00:00',
    start_timestamp: String(start),
    stop_timestamp: String(start + mins * 60),
    title: b64(title) + ' ',
    has_archive: archive,
  });

  it('keeps recorded programmes that started before now, newest first, with decoded titles and lengths', () => {
    const answer = {
      epg_listings: [
        row(NOW - 7200, 60, 'Jurnal', 1),
        row(NOW - 1800, 30, 'Vremea', '1'),
        row(NOW - 600, 45, 'Acum', 1),
        row(NOW, 30, 'Chiar acum', 1),
        row(NOW + 600, 30, 'Mai târziu', 1),
        row(NOW - 3600, 30, 'Fără înregistrare', 0),
        row(NOW - 5400, 30, 'Lipsă', undefined),
      ],
    };
    expect(archiveProgrammes(answer, NOW).map((p) => [p.title, p.minutes])).toEqual([
      ['Acum', 45],
      ['Vremea', 30],
      ['Jurnal', 60],
    ]);
  });

  it.each([
    ['no listings', {}],
    ['a list', []],
    ['nothing', null],
  ])('gives nothing for %s', (_c, answer) => {
    expect(archiveProgrammes(answer, NOW)).toEqual([]);
  });

  it('builds the timeshift address from the panel start text and the length', () => {
    const [p] = archiveProgrammes({ epg_listings: [row(NOW - 7200, 44.6, 'Jurnal', 1)] }, NOW);
    expect(timeshiftUrl(session, 101, p.startTxt, p.minutes)).toMatch(/\/timeshift\/demo\/demo\/45\/2026-03-08:22-00\/101\.(ts|m3u8)$/);
  });
});

describe('the programme date', () => {
  it.each([
    ['en-US', 'Mon, Mar 09, 08:05 PM'],
    ['ro-RO', 'lun., 09 mar., 20:05'],
    ['es-ES', 'lun, 09 mar, 20:05'],
    ['fr-FR', 'lun. 09 mars, 20:05'],
    ['de-DE', 'Mo., 09. März, 20:05'],
  ])('is written in %s as %s', (locale, expected) => {
    expect(archiveDate(Date.parse('2026-03-09T18:05:00Z') / 1000, locale, 'Europe/Bucharest')).toBe(expected);
  });
});
