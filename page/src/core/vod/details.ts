// Details of a film or series: the panel's answer read into one record, completed from the vendor
// service's credits when the panel leaves out the backdrop, the description or the rating, and
// kept for the page's life.

import { resolvePanelAsset, type XtreamSession } from '../xtream';
import { isPlainRecord, panelText, ratingText, unescapePanelText, yearAtStart } from './text';

export interface VodDetails {
  fundal?: string;
  descriere?: string;
  gen?: string;
  an?: string;
  durata?: string;
  regia?: string;
  nota?: string;
  tmdbId?: string;
}

export type CreditsKind = 'movie' | 'tv';

/** The credits request: kind, title, year, TMDB id, language; the service's data object or null. */
export type CreditsFetcher = (
  kind: CreditsKind,
  title: string,
  year: string,
  tmdbId: string,
  lang: string,
) => Promise<Record<string, unknown> | null>;

function firstText(o: Record<string, unknown>, names: readonly string[]): string {
  for (const n of names) {
    const t = unescapePanelText(panelText(o[n]));
    if (t !== '') return t;
  }
  return '';
}

/**
 * A backdrop field: a list gives its first non-empty string; a text holding a comma that starts
 * with "http" is a comma-joined list of URLs and gives its first.
 */
function backdropOf(v: unknown): string {
  if (Array.isArray(v)) {
    for (const x of v as unknown[]) {
      const t = typeof x === 'string' ? x.trim() : '';
      if (t !== '') return backdropOf(t);
    }
    return '';
  }
  const t = panelText(v).trim();
  if (t.indexOf(',') >= 0 && /^http/i.test(t)) return t.slice(0, t.indexOf(',')).trim();
  return t;
}

/** A duration made of zeros, colons and blanks only ("00:00:00") says nothing. */
function durationOf(v: unknown): string {
  const t = panelText(v).trim();
  return /^[0:\s]*$/.test(t) ? '' : t;
}

/** The panel's answer to `get_vod_info` or `get_series_info`, read into details (backdrop unresolved). */
export function normaliseDetails(answer: unknown): VodDetails {
  let src: Record<string, unknown> | undefined;
  if (isPlainRecord(answer)) {
    for (const k of ['info', 'movie_info', 'series_info']) {
      if (isPlainRecord(answer[k])) {
        src = answer[k] as Record<string, unknown>;
        break;
      }
    }
    src ??= answer;
  }
  const out: VodDetails = {};
  if (!src) return out;
  const fundal = backdropOf(src.backdrop_path) || backdropOf(src.backdrop);
  if (fundal) out.fundal = fundal;
  const descriere = firstText(src, ['plot', 'description', 'overview']);
  if (descriere) out.descriere = descriere;
  const gen = firstText(src, ['genre']);
  if (gen) out.gen = gen;
  for (const k of ['release_date', 'releaseDate', 'releasedate', 'year']) {
    const an = yearAtStart(src[k]);
    if (an) {
      out.an = an;
      break;
    }
  }
  const durata = durationOf(src.duration);
  if (durata) out.durata = durata;
  const regia = firstText(src, ['director']);
  if (regia) out.regia = regia;
  const nota = ratingText(src.rating);
  if (nota) out.nota = nota;
  const tmdb = panelText(src.tmdb_id).trim() || panelText(src.tmdb).trim();
  if (tmdb) out.tmdbId = tmdb;
  return out;
}

/** Fills the fields the panel left out from the credits answer (only when it says `found`). */
export function fillFromCredits(d: VodDetails, credits: Record<string, unknown> | null | undefined): VodDetails {
  if (!credits || credits.found !== true) return d;
  const out = { ...d };
  if (!out.fundal) {
    const b = panelText(credits.backdrop).trim();
    if (b) out.fundal = b;
  }
  if (!out.descriere) {
    const o = panelText(credits.overview).trim();
    if (o) out.descriere = o;
  }
  if (!out.nota) {
    const r = ratingText(credits.rating);
    if (r) out.nota = r;
  }
  if (!out.an) {
    const y = yearAtStart(credits.year);
    if (y) out.an = y;
  }
  if (!out.regia && Array.isArray(credits.crew)) {
    for (const m of credits.crew as unknown[]) {
      if (!isPlainRecord(m) || !/director/i.test(panelText(m.role))) continue;
      const name = panelText(m.name).trim();
      if (name) out.regia = name;
      break;
    }
  }
  return out;
}

export function needsCredits(d: VodDetails): boolean {
  return !d.fundal || !d.descriere || !d.nota;
}

export interface DetailsRequest {
  kind: CreditsKind;
  session: XtreamSession;
  id: string | number;
  /** The display title, as the credits service matches it. */
  title: string;
  lang: string;
  /** The panel's details answer; a failure counts as an empty answer. */
  panel: () => Promise<unknown>;
}

const cache = new Map<string, Promise<VodDetails>>();

export function detailsCacheKey(kind: CreditsKind, session: XtreamSession, id: string | number): string {
  return kind + '|' + session.baseUrl + '|' + String(id);
}

async function build(req: DetailsRequest, credits: CreditsFetcher): Promise<VodDetails> {
  let answer: unknown = null;
  try {
    answer = await req.panel();
  } catch {
    answer = null;
  }
  let d = normaliseDetails(answer);
  if (d.fundal) {
    const resolved = resolvePanelAsset(req.session, d.fundal);
    if (resolved) d.fundal = resolved;
    else delete d.fundal;
  }
  if (!needsCredits(d)) return d;
  try {
    d = fillFromCredits(d, await credits(req.kind, req.title, d.an ?? '', d.tmdbId ?? '', req.lang));
  } catch {
    // The credits service is a bonus: without it the panel's details stand.
  }
  return d;
}

/**
 * The details of one title, asked for once per page life. A result with neither backdrop nor
 * description is dropped from the cache, so the next opening tries again.
 */
export function vodDetails(req: DetailsRequest, credits: CreditsFetcher): Promise<VodDetails> {
  const key = detailsCacheKey(req.kind, req.session, req.id);
  const hit = cache.get(key);
  if (hit) return hit;
  const p = build(req, credits).then((d) => {
    if (!d.fundal && !d.descriere && cache.get(key) === p) cache.delete(key);
    return d;
  });
  cache.set(key, p);
  return p;
}

/** The cached details of a title, when its request has been made. */
export function cachedDetails(kind: CreditsKind, session: XtreamSession, id: string | number): Promise<VodDetails> | undefined {
  return cache.get(detailsCacheKey(kind, session, id));
}

export function clearDetailsCache(): void {
  cache.clear();
}
