// One search over the chosen line: live channels, films and series. The lists are loaded and their
// names normalised once; the query applies 350 ms after the last change of the field and each
// section stops at 75 results. A channel or film plays at once; a series opens its details page
// over the search, and Back from there returns to the field.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { lineKey, type Line } from '../../core/device';
import { frameSlices } from '../../core/loader';
import { loadM3uList, xtreamChannelsSoon } from '../../core/m3u';
import { setAllowedHost } from '../../core/net';
import { useParental } from '../../core/parental';
import {
  SEARCH_DEBOUNCE_MS,
  categoryInfo,
  failedSections,
  liveEntriesSoon,
  m3uSearchEntriesSoon,
  movieEntriesSoon,
  runSearch,
  searchQuery,
  seriesEntriesSoon,
  type ReturnPoint,
  type SearchIndex,
  type SearchResult,
  type SearchResults,
} from '../../core/vod';
import { cachedCatalogue, catalogueVersion, subscribeCatalogueVersion, type XtreamSession } from '../../core/xtream';
import { t as translateNow, useLocalisation } from '../../i18n';
import { EmptyState } from '../EmptyState';
import { Icon } from '../Icon';
import { usePlayerOverlay } from '../player/overlay';
import type { PlayerProps } from '../player/types';
import { RemoteImage } from '../RemoteImage';
import type { ScreenProps } from '../routes';
import { Spinner } from '../Spinner';
import { showToast } from '../toasts';
import { useBackHandler } from '../useBackHandler';
import type { QueuePlay } from '../vod/play';
import { SeriesDetails } from '../vod/SeriesDetails';
import '../../styles/vod.css';
import '../../styles/search.css';

type SearchLoad = { status: 'loading' } | { status: 'ready'; index: SearchIndex; failed: readonly string[] };

const EMPTY_INDEX: SearchIndex = { live: [], movies: [], series: [] };

async function settle<T>(p: Promise<T>): Promise<{ ok: true; value: T } | { ok: false }> {
  try {
    return { ok: true, value: await p };
  } catch {
    return { ok: false };
  }
}

async function loadXtream(s: XtreamSession): Promise<{ index: SearchIndex; failed: string[] }> {
  const [liveCats, live, vodCats, vod, seriesCats, series] = await Promise.all([
    settle(cachedCatalogue.liveCategories(s)),
    settle(cachedCatalogue.liveStreams(s)),
    settle(cachedCatalogue.vodCategories(s)),
    settle(cachedCatalogue.vodStreams(s)),
    settle(cachedCatalogue.seriesCategories(s)),
    settle(cachedCatalogue.series(s)),
  ]);
  const failed: string[] = [];
  if (!live.ok) failed.push('tile_live');
  if (!vod.ok) failed.push('tile_movies');
  if (!series.ok) failed.push('tile_series');
  const cats = (r: { ok: boolean; value?: unknown }) => categoryInfo(r.ok ? r.value : []);
  const index: SearchIndex = {
    // The channels come from the loader worker (or are built here in slices) and every section's
    // entries in slices, so that a line of 100,000 channels or 50,000 films does not hold the
    // page still.
    live: live.ok ? await liveEntriesSoon(await xtreamChannelsSoon(s, live.value), cats(liveCats).adult, frameSlices()) : [],
    movies: vod.ok ? await movieEntriesSoon(s, vod.value, cats(vodCats), frameSlices()) : [],
    series: series.ok ? await seriesEntriesSoon(s, series.value, cats(seriesCats), frameSlices()) : [],
  };
  return { index, failed };
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return '';
  }
}

async function loadM3u(url: string): Promise<{ index: SearchIndex; failed: string[] }> {
  // The list's own host may sit on the user's network; its streams must pass the address guard.
  setAllowedHost(hostOf(url));
  try {
    return { index: { live: await m3uSearchEntriesSoon(await loadM3uList(url), frameSlices()), movies: [], series: [] }, failed: [] };
  } catch {
    return { index: EMPTY_INDEX, failed: ['tile_live'] };
  }
}

function loadIndex(line: Line): Promise<{ index: SearchIndex; failed: string[] }> {
  return line.kind === 'xc' ? loadXtream(line.session) : loadM3u(line.url);
}

const BADGE: Record<SearchResult['type'], 'badge_live' | 'badge_movie' | 'badge_series'> = {
  live: 'badge_live',
  movie: 'badge_movie',
  series: 'badge_series',
};

/** The player over the search: its props and a number that keys each opening. */
type Opened = { n: number; props: Omit<PlayerProps, 'onClose'> } | null;

export function SearchScreen({ device, goHome }: ScreenProps) {
  const { t } = useLocalisation();
  const line = device.line;
  const key = line ? lineKey(line) : '';
  const session = line?.kind === 'xc' ? line.session : null;
  const version = useSyncExternalStore(subscribeCatalogueVersion, catalogueVersion, catalogueVersion);
  const parental = useParental();

  const [load, setLoad] = useState<SearchLoad>({ status: 'loading' });
  const [text, setText] = useState('');
  const [applied, setApplied] = useState('');
  const [series, setSeries] = useState<SearchResult | null>(null);
  const [returnPoint, setReturnPoint] = useState<ReturnPoint | null>(null);
  const [player, setPlayer] = useState<Opened>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const paneRef = useRef<HTMLDivElement>(null);
  const playCount = useRef(0);

  useEffect(() => {
    if (!line) return;
    let current = true;
    setLoad((prev) => (prev.status === 'ready' ? prev : { status: 'loading' }));
    void loadIndex(line).then(({ index, failed }) => {
      if (!current) return;
      setLoad({ status: 'ready', index, failed });
      if (failed.length > 0) {
        showToast(translateNow('search_partial', { what: failedSections(failed, (k) => translateNow(k)) }), 'error');
      }
    });
    return () => {
      current = false;
    };
    // The line object is rebuilt with every device state; its key names it.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the line’s key, not its object, decides a new search (see above)
  }, [key, version]);

  // The query applies 350 ms after the last change.
  useEffect(() => {
    const timer = setTimeout(() => setApplied(text), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [text]);

  const q = searchQuery(applied);
  const results = useMemo<SearchResults | null>(
    () => (load.status === 'ready' && q !== '' ? runSearch(load.index, q, parental.enabled) : null),
    [load, q, parental.enabled],
  );

  // ---- Focus: the field 60 ms after opening and after the player or the details page ----
  const covered = series !== null || player !== null;
  useEffect(() => {
    if (covered) return;
    const timer = setTimeout(() => fieldRef.current?.focus(), 60);
    return () => clearTimeout(timer);
  }, [covered]);

  useBackHandler(() => {
    goHome();
    return true;
  });

  const onFieldKey = (e: React.KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    paneRef.current?.querySelector<HTMLElement>('[data-result]')?.focus();
  };

  // ---- Opening ----
  const open = useCallback(
    (r: SearchResult) => {
      if (r.type === 'series') {
        if (!session || !r.series) return;
        setReturnPoint(null);
        setSeries(r);
        return;
      }
      playCount.current += 1;
      if (r.type === 'live') {
        setPlayer({ n: playCount.current, props: { url: r.url, title: r.label, live: true } });
        return;
      }
      const resume: PlayerProps['resume'] = { kind: 'movie', id: r.id ?? '', name: r.name, ext: r.ext };
      if (r.logo) resume.poster = r.logo;
      if (r.catId) resume.catId = r.catId;
      if (r.catName) resume.catName = r.catName;
      setPlayer({ n: playCount.current, props: { url: r.url, title: r.label, resume } });
    },
    [session],
  );

  const playEpisodes = useCallback((play: QueuePlay, rp: ReturnPoint) => {
    setReturnPoint(rp);
    playCount.current += 1;
    setPlayer({ n: playCount.current, props: { queue: play.queue, queueIndex: play.queueIndex } });
  }, []);

  const closePlayer = useCallback(() => setPlayer(null), []);
  usePlayerOverlay(player?.n ?? 0, player ? { ...player.props, onClose: closePlayer } : null);
  const closeSeries = useCallback(() => setSeries(null), []);

  // ---- Drawing ----
  let pane: JSX.Element;
  if (load.status === 'loading') {
    pane = (
      <div className="sr-state">
        <Spinner size={64} />
      </div>
    );
  } else if (!results) {
    pane = (
      <div className="sr-state">
        <EmptyState icon="search" title={t('search_prompt')} hint={t('search_hint')} />
      </div>
    );
  } else if (results.live.length + results.movies.length + results.series.length === 0) {
    const partial = load.failed.length > 0;
    pane = (
      <div className="sr-state">
        {partial ? (
          <EmptyState tone="error" title={t('no_results')} hint={t('search_partial', { what: failedSections(load.failed, (k) => t(k)) })} />
        ) : (
          <EmptyState icon="search" title={t('no_results')} hint={t('no_results_hint')} />
        )}
      </div>
    );
  } else {
    const sections: [string, SearchResult[]][] = [
      ['section_channels', results.live],
      ['section_movies', results.movies],
      ['section_series', results.series],
    ];
    pane = (
      <>
        {sections.map(([title, list]) =>
          list.length === 0 ? null : (
            <section key={title} className="sr-section" data-section={title}>
              <h2 className="sr-section__title">{t(title, { n: list.length })}</h2>
              {list.map((r) => {
                const badge = t(BADGE[r.type]);
                return (
                  <button
                    type="button"
                    key={r.key}
                    className="sr-row"
                    data-sn=""
                    tabIndex={0}
                    data-sn-id={'res-' + r.key}
                    data-result={r.key}
                    aria-label={r.label + ', ' + badge}
                    onClick={() => open(r)}
                  >
                    <span className={'sr-row__logo sr-row__logo--' + r.type}>
                      <RemoteImage src={r.logo} fallback={<Icon name={r.type === 'live' ? 'live' : 'movie'} size={40} />} />
                    </span>
                    <span className="sr-row__title">{r.label}</span>
                    <span className={'sr-badge sr-badge--' + r.type}>{badge}</span>
                  </button>
                );
              })}
            </section>
          ),
        )}
      </>
    );
  }

  return (
    <>
      <div className="safe sr premium" data-screen="search" hidden={covered}>
        <section className="sr-left" data-sn-panou="tastatura">
          <header className="vd-bar">
            <button
              type="button"
              className="vd-round"
              data-sn=""
              tabIndex={0}
              data-sn-id="search-home"
              aria-label={t('back')}
              onClick={goHome}
            >
              <Icon name="back" size={32} />
            </button>
            <h1 className="vd-bar__title">{t('tile_search')}</h1>
          </header>
          <label className="sr-field">
            <Icon name="search" size={36} />
            <input
              ref={fieldRef}
              className="sr-field__input"
              type="text"
              data-sn=""
              data-sn-autofocus=""
              data-sn-id="search-field"
              tabIndex={0}
              value={text}
              placeholder={t('search_hint')}
              aria-label={t('a11y_search_field')}
              autoComplete="off"
              autoCorrect="off"
              autoCapitalize="off"
              spellCheck={false}
              onChange={(e) => setText(e.target.value)}
              onKeyDown={onFieldKey}
            />
          </label>
        </section>
        <section className="sr-results" role="region" aria-label={t('a11y_results')} data-sn-panou="rezultate" ref={paneRef}>
          {pane}
        </section>
      </div>
      {series && session && series.series ? (
        <SeriesDetails
          session={session}
          series={series.series}
          catName={series.catName}
          returnPoint={returnPoint}
          hidden={player !== null}
          onPlay={playEpisodes}
          onClose={closeSeries}
        />
      ) : null}
    </>
  );
}
