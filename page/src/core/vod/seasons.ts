// The episodes of a series as `get_series_info` gives them (a list, or an object of seasons),
// grouped into seasons in numeric order, and the return point that brings the series page back to
// the episode that was started.

import { isPlainRecord, panelText, unescapePanelText } from './text';

export interface Episode {
  id: number;
  title: string;
  ext: string;
  season: string;
  plot: string;
  duration: string;
}

export interface Season {
  key: string;
  episodes: Episode[];
}

/** Where the series page returns after playing: the series, the season and the episode started. */
export interface ReturnPoint {
  seriesId: string;
  season: string;
  episodeId: number;
}

function numberOf(v: unknown): number | undefined {
  const t = panelText(v).trim();
  if (t === '') return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

export function readEpisode(raw: Record<string, unknown>, seasonKey: string): Episode {
  const info = isPlainRecord(raw.info) ? raw.info : {};
  const season = panelText(raw.season).trim() || seasonKey.trim() || '1';
  const ext = panelText(raw.container_extension).trim() || 'mp4';
  const plot = unescapePanelText(panelText(info.plot) || panelText(raw.plot));
  const duration = panelText(info.duration).trim() || panelText(raw.duration).trim();
  return {
    id: numberOf(raw.id) ?? numberOf(raw.episode_id) ?? 0,
    title: unescapePanelText(panelText(raw.title)),
    ext,
    season,
    plot,
    duration,
  };
}

/** Numeric order of season keys; keys that are not numbers count as 0; ties keep their order. */
function seasonNumber(key: string): number {
  const n = Number(key);
  return key.trim() !== '' && Number.isFinite(n) ? n : 0;
}

/** The seasons of a `get_series_info` answer in numeric order. */
export function groupEpisodes(answer: unknown): Season[] {
  const episodes = isPlainRecord(answer) ? answer.episodes : undefined;
  const byKey = new Map<string, Episode[]>();
  const add = (key: string, ep: Episode) => {
    const list = byKey.get(key);
    if (list) list.push(ep);
    else byKey.set(key, [ep]);
  };
  if (Array.isArray(episodes)) {
    for (const raw of episodes as unknown[]) {
      if (!isPlainRecord(raw)) continue;
      const ep = readEpisode(raw, '');
      add(ep.season, ep);
    }
  } else if (isPlainRecord(episodes)) {
    for (const [key, list] of Object.entries(episodes)) {
      if (!Array.isArray(list)) continue;
      const k = key.trim();
      for (const raw of list as unknown[]) if (isPlainRecord(raw)) add(k, readEpisode(raw, k));
      if (!byKey.has(k)) byKey.set(k, []);
    }
  }
  const seasons = [...byKey.entries()].map(([key, eps]) => ({ key, episodes: eps }));
  return seasons
    .map((s, i) => ({ s, i, n: seasonNumber(s.key) }))
    .sort((a, b) => a.n - b.n || a.i - b.i)
    .map((x) => x.s);
}

/** The season shown first: the return point's when the series has it, else the first. */
export function initialSeason(seasons: readonly Season[], rp: ReturnPoint | null | undefined): string {
  if (rp && seasons.some((s) => s.key === rp.season)) return rp.season;
  return seasons[0]?.key ?? '';
}

/** The episode that takes focus in a season: the return point's in its season, else the first. */
export function focusedEpisode(season: Season | undefined, rp: ReturnPoint | null | undefined): number {
  if (!season || !rp || rp.season !== season.key) return 0;
  const i = season.episodes.findIndex((e) => e.id === rp.episodeId);
  return i >= 0 ? i : 0;
}
