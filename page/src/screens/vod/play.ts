// What the catalogues hand the player: a film with its resume record, the queue of a season's
// episodes, or a continue-watching entry as it was stored.

import type { ResumeEntry } from '../../core/store/resume';
import { itemId, itemName, panelText, type Episode, type PanelItem, type Season } from '../../core/vod';
import { episodeUrl, movieUrl, resolvePanelAsset, type XtreamSession } from '../../core/xtream';
import type { QueueItem, ResumeRecord } from '../player/types';

/** A single item for the player: its URL, title and resume record. */
export interface SinglePlay {
  url: string;
  title: string;
  resume: ResumeRecord;
}

/** A queue for the player and the index to start at. */
export interface QueuePlay {
  queue: readonly QueueItem[];
  queueIndex: number;
}

export type PlayRequest = SinglePlay | QueuePlay;

function withCategory(r: ResumeRecord, catId: string, catName: string | undefined): ResumeRecord {
  if (catId !== '') r.catId = catId;
  if (catName !== undefined && catName !== '') r.catName = catName;
  return r;
}

export function moviePlay(session: XtreamSession, film: PanelItem, catName: string | undefined): SinglePlay {
  const id = itemId('movie', film);
  const ext = panelText(film.container_extension).trim() || 'mp4';
  const name = itemName(film);
  const resume: ResumeRecord = { kind: 'movie', id: film.stream_id as number | string, name, ext };
  const poster = resolvePanelAsset(session, film.stream_icon);
  if (poster) resume.poster = poster;
  return { url: movieUrl(session, id, ext), title: name, resume: withCategory(resume, panelText(film.category_id), catName) };
}

export function episodeTitle(ep: Episode, position: number, seriesName: string, episodeWord: (n: number) => string): string {
  return ep.title !== '' ? ep.title : seriesName + ' · ' + episodeWord(position + 1);
}

/** The season's episodes as a queue, starting at `index`. */
export function episodeQueue(
  session: XtreamSession,
  series: PanelItem,
  season: Season,
  index: number,
  catName: string | undefined,
  episodeWord: (n: number) => string,
): QueuePlay {
  const seriesName = itemName(series);
  const poster = resolvePanelAsset(session, series.cover);
  const catId = panelText(series.category_id);
  const queue = season.episodes.map((ep, i): QueueItem => {
    const title = episodeTitle(ep, i, seriesName, episodeWord);
    const resume: ResumeRecord = { kind: 'episode', id: ep.id, name: title, ext: ep.ext, seriesId: series.series_id as number | string };
    if (poster) resume.poster = poster;
    return { url: episodeUrl(session, ep.id, ep.ext), title, resume: withCategory(resume, catId, catName) };
  });
  return { queue, queueIndex: Math.max(0, Math.min(index, queue.length - 1)) };
}

/** A continue-watching entry plays from its stored URL with a resume record rebuilt from it. */
export function continuePlay(entry: ResumeEntry): SinglePlay {
  const resume: ResumeRecord = { kind: entry.kind, id: entry.id, name: entry.name };
  for (const k of ['poster', 'ext', 'seriesId', 'catId', 'catName'] as const) {
    if (entry[k] !== undefined) (resume as Record<string, unknown>)[k] = entry[k];
  }
  return { url: entry.url, title: entry.name, resume };
}
