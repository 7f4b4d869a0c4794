// The series details page: the series on the left, its season pills and the episodes of the chosen
// season on the right. Choosing an episode plays the season from it; the parent keeps the return
// point, so after the player the page shows that season with that episode focused.

import { useEffect, useMemo, useRef, useState } from 'react';
import { fetchCredits } from '../../core/device';
import {
  focusedEpisode,
  groupEpisodes,
  initialSeason,
  itemId,
  ratingText,
  vodDetails,
  yearAtStart,
  type PanelItem,
  type ReturnPoint,
  type Season,
  type VodDetails,
  unescapePanelText,
} from '../../core/vod';
import { cleanTitle } from '../../core/m3u';
import { panelApi, panelErrorKey, resolvePanelAsset, type XtreamSession } from '../../core/xtream';
import { currentLanguage, useLocalisation } from '../../i18n';
import { EmptyState } from '../EmptyState';
import { Icon } from '../Icon';
import { RemoteImage } from '../RemoteImage';
import { Spinner } from '../Spinner';
import { useBackHandler } from '../useBackHandler';
import { DetailChips } from './DetailChips';
import { episodeQueue, type QueuePlay } from './play';
import { useLayer } from './useLayer';

export interface SeriesDetailsProps {
  session: XtreamSession;
  series: PanelItem;
  catName?: string;
  returnPoint: ReturnPoint | null;
  hidden: boolean;
  onPlay(play: QueuePlay, returnPoint: ReturnPoint): void;
  onClose(): void;
}

type Load = { status: 'loading' } | { status: 'error'; error: unknown } | { status: 'ready'; seasons: Season[] };

export function SeriesDetails({ session, series, catName, returnPoint, hidden, onPlay, onClose }: SeriesDetailsProps) {
  const { t } = useLocalisation();
  const ref = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const id = itemId('series', series);
  const title = cleanTitle(typeof series.name === 'string' ? series.name : '');
  const [load, setLoad] = useState<Load>({ status: 'loading' });
  const [details, setDetails] = useState<VodDetails | null>(null);
  const [chosenSeason, setChosenSeason] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    panelApi.seriesInfo(session, id).then(
      (answer) => {
        if (!current) return;
        setLoad({ status: 'ready', seasons: groupEpisodes(answer) });
        void vodDetails(
          { kind: 'tv', session, id, title, lang: currentLanguage(), panel: async () => answer },
          (kind, name, year, tmdb, lang) => fetchCredits(kind, name, year, tmdb, lang),
        ).then((d) => {
          if (current) setDetails(d);
        });
      },
      (error: unknown) => {
        if (current) setLoad({ status: 'error', error });
      },
    );
    return () => {
      current = false;
    };
  }, [session, id, title]);

  const seasons = useMemo(() => (load.status === 'ready' ? load.seasons : []), [load]);
  const seasonKey =
    chosenSeason !== null && seasons.some((s) => s.key === chosenSeason) ? chosenSeason : initialSeason(seasons, returnPoint);
  const season = useMemo(() => seasons.find((s) => s.key === seasonKey), [seasons, seasonKey]);
  const startAt = focusedEpisode(season, returnPoint && returnPoint.seriesId === id ? returnPoint : null);

  useLayer(ref, 60, [load.status, seasonKey, hidden]);
  useBackHandler(() => {
    onClose();
    return true;
  }, !hidden);

  // Back from the player: the episode that was started takes focus again.
  const wasHidden = useRef(hidden);
  useEffect(() => {
    const back = wasHidden.current && !hidden;
    wasHidden.current = hidden;
    if (!back) return;
    const timer = setTimeout(() => {
      listRef.current?.querySelector<HTMLElement>(`[data-ep-i="${startAt}"]`)?.focus();
    }, 60);
    return () => clearTimeout(timer);
  }, [hidden, startAt]);

  const d = details ?? {};
  const year = d.an || yearAtStart(series.releaseDate);
  const rating = d.nota || ratingText(series.rating);
  // The list's own plot, read the way the details' plot is (panels send it still escaped).
  const description = d.descriere || (typeof series.plot === 'string' ? unescapePanelText(series.plot) : '');
  const cover = resolvePanelAsset(session, series.cover);
  const episodeWord = (n: number) => t('episode', { n });

  const play = (index: number) => {
    if (!season) return;
    const ep = season.episodes[index];
    if (!ep) return;
    onPlay(episodeQueue(session, series, season, index, catName, episodeWord), { seriesId: id, season: season.key, episodeId: ep.id });
  };

  let right: JSX.Element;
  if (load.status === 'loading') {
    right = (
      <div className="vd-state">
        <Spinner size={64} />
      </div>
    );
  } else if (load.status === 'error') {
    right = (
      <div className="vd-state">
        <EmptyState tone="error" title={title} hint={t(panelErrorKey(load.error))}>
          <button type="button" className="btn" data-sn="" data-sn-autofocus="" data-sn-id="series-back" tabIndex={0} onClick={onClose}>
            <Icon name="back" size={30} />
            {t('back')}
          </button>
        </EmptyState>
      </div>
    );
  } else {
    right = (
      <>
        {seasons.length > 1 ? (
          <div className="vd-seasons" role="tablist" aria-label={t('a11y_seasons')} data-sn-panou="sezoane" data-sn-jos="episoade">
            {seasons.map((s) => {
              const selected = s.key === seasonKey;
              return (
                <button
                  type="button"
                  key={s.key}
                  role="tab"
                  className={selected ? 'vd-pill is-selected' : 'vd-pill'}
                  data-sn=""
                  tabIndex={0}
                  data-sn-id={'season-' + s.key}
                  data-season={s.key}
                  aria-selected={selected ? 'true' : 'false'}
                  onClick={() => setChosenSeason(s.key)}
                >
                  {t('season', { n: s.key })}
                </button>
              );
            })}
          </div>
        ) : null}
        {season && season.episodes.length > 0 ? (
          <div
            className="vd-episodes"
            role="list"
            aria-label={t('a11y_episodes')}
            data-sn-panou="episoade"
            data-sn-sus="sezoane"
            ref={listRef}
          >
            {season.episodes.map((ep, i) => {
              const label = ep.title !== '' ? ep.title : episodeWord(i + 1);
              const a11y = episodeWord(i + 1) + ', ' + label + (ep.duration ? ', ' + ep.duration : '');
              return (
                <button
                  type="button"
                  key={season.key + ':' + i}
                  role="listitem"
                  className="vd-episode"
                  data-sn=""
                  tabIndex={0}
                  data-sn-id={'ep-' + ep.id}
                  data-ep-i={i}
                  data-episode={ep.id}
                  aria-label={a11y}
                  {...(i === startAt ? { 'data-sn-autofocus': '' } : {})}
                  onClick={() => play(i)}
                >
                  <span className="vd-episode__thumb">
                    <RemoteImage src={cover} fallback={<span className="vd-episode__blank" />} />
                    <span className="vd-episode__play" aria-hidden="true">
                      <Icon name="play" size={40} />
                    </span>
                  </span>
                  <span className="vd-episode__text">
                    <span className="vd-episode__num">{episodeWord(i + 1).toUpperCase()}</span>
                    <span className="vd-episode__title">{label}</span>
                  </span>
                  {ep.duration ? <span className="vd-episode__dur mono">{ep.duration}</span> : null}
                </button>
              );
            })}
          </div>
        ) : (
          <div className="vd-state">
            <EmptyState title={t('no_episodes')} />
          </div>
        )}
      </>
    );
  }

  return (
    <div className="vd-layer vd-series" ref={ref} role="dialog" aria-label={title} data-details="series" hidden={hidden}>
      {d.fundal ? (
        <div className="vd-layer__backdrop">
          <RemoteImage src={d.fundal} className="vd-layer__backdrop-img" />
        </div>
      ) : null}
      <div className="vd-layer__shade" aria-hidden="true" />
      <div className="vd-series__cols">
        <section className="vd-series__info">
          <h1 className="vd-layer__title vd-layer__title--two">{title}</h1>
          <DetailChips chips={[year]} rating={rating} />
          {description ? <p className="vd-layer__desc vd-layer__desc--four">{description}</p> : null}
          {d.regia ? (
            <p className="vd-layer__director">
              {t('label_director')}: {d.regia}
            </p>
          ) : null}
        </section>
        <section className="vd-series__eps">{right}</section>
      </div>
    </div>
  );
}
