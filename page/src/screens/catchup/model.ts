// The catch-up browser's lists as plain functions: the channels that keep an archive, the
// recorded programmes of one channel and how a programme's start is written.

import { catchupListings, decodeEpgText, type PanelListing } from '../../core/epg';
import type { LiveChannel } from '../../core/m3u';
import { isAdultName } from '../../core/parental';
import { groupName, type LiveList } from '../live/model';

export interface CatchupChannel {
  id: string;
  sid: number;
  name: string;
  logo?: string;
  categoryId: string;
  categoryName: string;
}

/**
 * Channels marked with an archive, in list order, each once. Channels of locked groups are left
 * out, and so are channels with adult names while parental control is on; hidden groups are not
 * applied here.
 */
export function catchupChannels(list: LiveList, locked: ReadonlySet<string>, parentalOn: boolean): CatchupChannel[] {
  const out: CatchupChannel[] = [];
  const seen = new Set<string>();
  for (const ch of list.channels) {
    if (!ch.arhiva || ch.sid === undefined || seen.has(ch.id)) continue;
    if (locked.has(ch.categoryId)) continue;
    if (parentalOn && isAdultName(ch.name)) continue;
    seen.add(ch.id);
    out.push(toCatchup(list, ch));
  }
  return out;
}

function toCatchup(list: LiveList, ch: LiveChannel): CatchupChannel {
  return {
    id: ch.id,
    sid: ch.sid as number,
    name: ch.label,
    logo: ch.logo,
    categoryId: ch.categoryId,
    categoryName: groupName(list, ch.categoryId),
  };
}

export interface ArchiveProgramme {
  /** Unix seconds. */
  start: number;
  stop: number;
  /** The panel's own start text, which the timeshift address is built from. */
  startTxt: string;
  title: string;
  /** Minutes between start and stop timestamps. */
  minutes: number;
}

/** The recorded programmes of a simple data table that started before `now`, newest first. */
export function archiveProgrammes(answer: unknown, now: number): ArchiveProgramme[] {
  return catchupListings(answer, now).map((l: PanelListing) => {
    const start = Number(l.start_timestamp);
    const stop = Number(l.stop_timestamp);
    return {
      start,
      stop,
      startTxt: typeof l.start === 'string' ? l.start : '',
      title: decodeEpgText(typeof l.title === 'string' ? l.title.trim() : ''),
      minutes: (stop - start) / 60,
    };
  });
}

const formats = new Map<string, Intl.DateTimeFormat>();

/** A programme's local start in the interface language: short weekday, day, short month, time. */
export function archiveDate(epochSeconds: number, locale: string, timeZone?: string): string {
  const key = locale + '|' + (timeZone ?? '');
  let f = formats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, { weekday: 'short', day: '2-digit', month: 'short', hour: '2-digit', minute: '2-digit', timeZone });
    formats.set(key, f);
  }
  return f.format(new Date(epochSeconds * 1000));
}
