import { describe, expect, it } from 'vitest';
import { filmSortKeys, latestAdded, seriesSortKeys, sortCatalogue } from './catalogueSort';

const films = (rows: Array<Partial<Record<'name' | 'stream_id' | 'added' | 'rating', unknown>>>) => rows;
const names = (list: Array<{ name?: unknown }>) => list.map((f) => f.name);

describe('catalogue order', () => {
  const list = films([
    { name: 'Zorro', stream_id: 1 },
    { name: 'Ălbatros', stream_id: 2 },
    { name: 'alpha', stream_id: 3 },
    { name: 'Beta', stream_id: 4 },
    { stream_id: 5 },
    { name: 'ALPHA', stream_id: 6 },
  ]);

  it('sorts "az" by lower-cased character codes, capitals and accents included, keeping ties in panel order', () => {
    expect(names(sortCatalogue(list, 'az', filmSortKeys))).toEqual([undefined, 'alpha', 'ALPHA', 'Beta', 'Zorro', 'Ălbatros']);
  });

  it('sorts "za" as the reverse order, ties still in panel order', () => {
    expect(names(sortCatalogue(list, 'za', filmSortKeys))).toEqual(['Ălbatros', 'Zorro', 'Beta', 'alpha', 'ALPHA', undefined]);
  });

  it('keeps the panel order for "default" and unknown values, without touching the input', () => {
    expect(sortCatalogue(list, 'default', filmSortKeys)).toEqual(list);
    expect(sortCatalogue(list, 'bogus', filmSortKeys)).not.toBe(list);
    expect(names(list)[0]).toBe('Zorro');
  });

  it('sorts "rating" highest first with unrated entries last in their order', () => {
    const rated = films([
      { name: 'a', rating: '7.5' },
      { name: 'b', rating: '' },
      { name: 'c', rating: 8 },
      { name: 'd', rating: 'n/a' },
      { name: 'e', rating: '7.5' },
    ]);
    expect(names(sortCatalogue(rated, 'rating', filmSortKeys))).toEqual(['c', 'a', 'e', 'b', 'd']);
  });

  it('sorts "latest" newest first, non-numbers last, equal dates (and two non-numbers) by the larger id', () => {
    const added = films([
      { name: 'a', stream_id: 1, added: '1700000000' },
      { name: 'b', stream_id: 2, added: 'yesterday' },
      { name: 'c', stream_id: 3, added: '1700000500' },
      { name: 'd', stream_id: '10', added: '1700000000' },
      { name: 'e', stream_id: 4 },
    ]);
    expect(names(sortCatalogue(added, 'latest', filmSortKeys))).toEqual(['c', 'd', 'a', 'e', 'b']);
  });

  it('sorts series on their own keys', () => {
    const series = [
      { name: 's1', series_id: 1, last_modified: '100' },
      { name: 's2', series_id: 2, last_modified: '300' },
    ];
    expect(names(sortCatalogue(series, 'latest', seriesSortKeys))).toEqual(['s2', 's1']);
  });

  it('keeps the 100 most recently added for "Latest added", or the count asked for', () => {
    const many = Array.from({ length: 250 }, (_, i) => ({ name: `t${i}`, stream_id: i, added: String(1000 + i) }));
    const latest = latestAdded(many, filmSortKeys);
    expect(latest).toHaveLength(100);
    expect(latest[0].name).toBe('t249');
    expect(latest[99].name).toBe('t150');
    expect(latestAdded(many, filmSortKeys, 3).map((f) => f.stream_id)).toEqual([249, 248, 247]);
  });
});
