// The film and series catalogues: one layout for both. A top bar with the sort button, the
// description of the focused title, the category pills and a poster grid of 7 columns that draws
// 105 posters at a time. A poster opens the details page; a continue-watching card plays at once.

import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { filterContinueWatching, isAdultName, isLocked, useParental, useUnlockVersion } from '../../core/parental';
import { setPrefs, usePrefs, useResumeList } from '../../core/store';
import {
  ALL_ID,
  CONTINUE_ID,
  GRID_PAGE,
  LATEST_ID,
  cardCache,
  catalogueItems,
  continueCard,
  continueEntries,
  gridJumpTarget,
  gridLimitAfterFocus,
  gridLimitAfterScroll,
  gridLimitForTarget,
  lockedCategoryIds,
  nextVodSort,
  readCategories,
  readItems,
  scrollToHold,
  type PanelItem,
  type ReturnPoint,
  type VodCard,
  type VodCategory,
  type VodKind,
} from '../../core/vod';
import { cachedCatalogue, catalogueVersion, panelErrorKey, subscribeCatalogueVersion, type XtreamSession } from '../../core/xtream';
import { useLocalisation } from '../../i18n';
import { keyAction, restoreFocus } from '../../nav';
import { EmptyState } from '../EmptyState';
import { Icon } from '../Icon';
import { usePlayerOverlay } from '../player/overlay';
import { useLockedGroupPrompt } from '../pin';
import { RemoteImage } from '../RemoteImage';
import type { ScreenProps } from '../routes';
import { Spinner } from '../Spinner';
import { useBackHandler } from '../useBackHandler';
import { useRestoreFocus } from '../useRestoreFocus';
import { DetailChips } from './DetailChips';
import { MovieDetails } from './MovieDetails';
import { continuePlay, moviePlay, type PlayRequest } from './play';
import { PosterGrid } from './PosterGrid';
import { SeriesDetails } from './SeriesDetails';
import '../../styles/vod.css';

type Load<T> = { status: 'loading' } | { status: 'error'; error: unknown } | { status: 'ready'; value: T };

interface Pill {
  id: string;
  label: string;
  name: string;
}

const NO_ITEMS: readonly PanelItem[] = [];

/**
 * The cards of the shown list, built only when asked for: of 50,000 films only the drawn posters
 * and the focused one ever become cards.
 */
export interface CardList {
  readonly length: number;
  at(index: number): VodCard | undefined;
}

const NO_CARDS: CardList = { length: 0, at: () => undefined };

function cardsOf(list: readonly VodCard[]): CardList {
  return { length: list.length, at: (i) => list[i] };
}

function lazyCards(items: readonly PanelItem[], cardOf: (item: PanelItem) => VodCard): CardList {
  return { length: items.length, at: (i) => (i >= 0 && i < items.length ? cardOf(items[i]) : undefined) };
}

function loadCategories(kind: VodKind, s: XtreamSession): Promise<unknown> {
  return kind === 'movie' ? cachedCatalogue.vodCategories(s) : cachedCatalogue.seriesCategories(s);
}

function loadList(kind: VodKind, s: XtreamSession, categoryId: string): Promise<unknown> {
  const id = categoryId === ALL_ID || categoryId === LATEST_ID ? undefined : categoryId;
  return kind === 'movie' ? cachedCatalogue.vodStreams(s, id) : cachedCatalogue.series(s, id);
}

/** The first category whose name is not locked, else "all". */
function initialCategory(categories: readonly VodCategory[], locked: ReadonlySet<string>): string {
  for (const c of categories) if (!locked.has(c.id)) return c.id;
  return ALL_ID;
}

export interface VodCatalogueProps extends ScreenProps {
  kind: VodKind;
}

export function VodCatalogue(props: VodCatalogueProps) {
  const { kind, isXtream, device, goHome } = props;
  const session = isXtream && device.line?.kind === 'xc' ? device.line.session : null;
  if (!session) return <NeedsXtream kind={kind} goHome={goHome} />;
  return <Catalogue kind={kind} session={session} goHome={goHome} />;
}

function NeedsXtream({ kind, goHome }: { kind: VodKind; goHome(): void }) {
  const { t } = useLocalisation();
  useBackHandler(() => {
    goHome();
    return true;
  });
  useRestoreFocus(50);
  return (
    <div className="safe vd vd--state" data-screen={kind === 'movie' ? 'movies' : 'series'}>
      <EmptyState icon={kind === 'movie' ? 'movie' : 'series'} title={t(kind === 'movie' ? 'movies_need_xc' : 'series_need_xc')}>
        <button type="button" className="btn" data-sn="" data-sn-autofocus="" data-sn-id="vod-back" tabIndex={0} onClick={goHome}>
          <Icon name="back" size={30} />
          {t('back')}
        </button>
      </EmptyState>
    </div>
  );
}

function Catalogue({ kind, session, goHome }: { kind: VodKind; session: XtreamSession; goHome(): void }) {
  const { t } = useLocalisation();
  const version = useSyncExternalStore(subscribeCatalogueVersion, catalogueVersion, catalogueVersion);
  const prefs = usePrefs();
  const parental = useParental();
  const unlockVersion = useUnlockVersion();
  const resumeList = useResumeList();
  const prompt = useLockedGroupPrompt();

  const [cats, setCats] = useState<Load<VodCategory[]>>({ status: 'loading' });
  const [chosen, setChosen] = useState<string | null>(null);
  const [list, setList] = useState<{ category: string; load: Load<readonly PanelItem[]> } | null>(null);
  const [focused, setFocused] = useState(0);
  const [paging, setPaging] = useState<{ cards: CardList; limit: number }>({ cards: NO_CARDS, limit: GRID_PAGE });
  const [details, setDetails] = useState<VodCard | null>(null);
  const [playing, setPlaying] = useState<{ n: number; play: PlayRequest; fromDetails: boolean } | null>(null);
  const [returnPoint, setReturnPoint] = useState<ReturnPoint | null>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const pillsRef = useRef<HTMLDivElement>(null);
  const lastKey = useRef(0);
  const playCount = useRef(0);

  // ---- Categories ----
  useEffect(() => {
    let current = true;
    loadCategories(kind, session).then(
      (raw) => current && setCats({ status: 'ready', value: readCategories(raw) }),
      (error: unknown) => current && setCats((prev) => (prev.status === 'ready' ? prev : { status: 'error', error })),
    );
    return () => {
      current = false;
    };
  }, [kind, session, version]);
  const categories = useMemo(() => (cats.status === 'ready' ? cats.value : []), [cats]);
  const catNames = useMemo(() => new Map(categories.map((c) => [c.id, c.name])), [categories]);
  const locked = useMemo(
    () => lockedCategoryIds(categories, isLocked),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- parental.enabled and unlockVersion mark the changes of the lock state isLocked reads
    [categories, parental.enabled, unlockVersion],
  );

  // ---- Continue watching ----
  const continueCards = useMemo(
    () => filterContinueWatching(continueEntries(kind, resumeList)).map(continueCard),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- parental.enabled and unlockVersion mark the changes of the lock state the filter reads
    [kind, resumeList, parental.enabled, unlockVersion],
  );

  const pills = useMemo<Pill[]>(() => {
    const out: Pill[] = [
      { id: ALL_ID, label: t('all'), name: '' },
      { id: LATEST_ID, label: '🆕 ' + t('latest_added'), name: '' },
    ];
    if (continueCards.length > 0) out.push({ id: CONTINUE_ID, label: '▶ ' + t('continue_watching'), name: '' });
    for (const c of categories) {
      const label = c.name.trim() || c.id;
      out.push({ id: c.id, name: c.name, label: parental.enabled && isAdultName(c.name) ? '🔒 ' + label : label });
    }
    return out;
  }, [categories, continueCards.length, parental.enabled, t]);

  const selected = useMemo(() => {
    if (cats.status !== 'ready') return '';
    if (chosen === ALL_ID || chosen === LATEST_ID) return chosen;
    if (chosen === CONTINUE_ID && continueCards.length > 0) return chosen;
    if (chosen !== null && categories.some((c) => c.id === chosen) && !locked.has(chosen)) return chosen;
    return initialCategory(categories, locked);
  }, [cats.status, chosen, continueCards.length, categories, locked]);

  // ---- The selected category's list ----
  useEffect(() => {
    if (selected === '' || selected === CONTINUE_ID) return;
    let current = true;
    const listKey = selected === LATEST_ID ? ALL_ID : selected;
    setList((prev) =>
      prev && prev.category === listKey && prev.load.status === 'ready' ? prev : { category: listKey, load: { status: 'loading' } },
    );
    loadList(kind, session, selected).then(
      (raw) => current && setList({ category: listKey, load: { status: 'ready', value: readItems(raw) } }),
      (error: unknown) =>
        current &&
        setList((prev) =>
          prev && prev.category === listKey && prev.load.status === 'ready'
            ? prev
            : { category: listKey, load: { status: 'error', error } },
        ),
    );
    return () => {
      current = false;
    };
  }, [kind, session, selected, version]);

  const listKey = selected === LATEST_ID ? ALL_ID : selected;
  const listLoad: Load<readonly PanelItem[]> =
    selected === CONTINUE_ID ? { status: 'ready', value: NO_ITEMS } : list && list.category === listKey ? list.load : { status: 'loading' };
  const items = listLoad.status === 'ready' ? listLoad.value : NO_ITEMS;
  const cardOf = useMemo(() => cardCache(kind, session), [kind, session]);
  const sorted = useMemo(
    () => (selected === CONTINUE_ID ? NO_ITEMS : catalogueItems(kind, items, selected, prefs.vodSort, locked)),
    [kind, items, selected, prefs.vodSort, locked],
  );
  // Separate lists, so that a film saving its place (which changes continue watching) does not
  // reset the paging and focus of another category.
  const listCards = useMemo(() => lazyCards(sorted, cardOf), [sorted, cardOf]);
  const resumeCards = useMemo(() => cardsOf(continueCards), [continueCards]);
  const cards = selected === CONTINUE_ID ? resumeCards : listCards;
  const cardsRef = useRef(cards);
  cardsRef.current = cards;
  const limit = Math.min(cards.length, paging.cards === cards ? paging.limit : GRID_PAGE);
  const focusCard = cards.at(focused) ?? cards.at(0);

  useEffect(() => setFocused(0), [cards]);

  // ---- Pills ----
  const select = useCallback((id: string) => {
    setChosen(id);
    if (gridRef.current) gridRef.current.scrollTop = 0;
  }, []);
  const ask = prompt.ask;
  const choosePill = useCallback(
    (p: Pill) => {
      if (p.id === ALL_ID || p.id === LATEST_ID || p.id === CONTINUE_ID) select(p.id);
      else ask(p.name, p.id, () => select(p.id));
    },
    [ask, select],
  );

  // ---- Grid ----
  useEffect(() => {
    const key = () => {
      lastKey.current = Date.now();
    };
    const mouse = () => {
      lastKey.current = 0;
    };
    window.addEventListener('keydown', key, true);
    window.addEventListener('mousemove', mouse, true);
    return () => {
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('mousemove', mouse, true);
    };
  }, []);

  const onPosterFocus = useCallback((i: number, el: HTMLElement) => {
    const all = cardsRef.current;
    setFocused(i);
    setPaging((p) => {
      const current = Math.min(all.length, p.cards === all ? p.limit : GRID_PAGE);
      const next = gridLimitAfterFocus(current, i, all.length);
      return p.cards === all && next === p.limit ? p : { cards: all, limit: next };
    });
    // Only a key press scrolls: a poster under a resting mouse must not drag the grid along.
    const grid = gridRef.current;
    if (!grid || Date.now() - lastKey.current > 1000) return;
    const top = el.offsetTop;
    const next = scrollToHold(grid.scrollTop, grid.clientHeight, top, el.offsetHeight);
    if (next !== grid.scrollTop) grid.scrollTop = next;
  }, []);

  const onScrollNearEnd = useCallback(() => {
    const all = cardsRef.current;
    setPaging((p) => {
      const current = Math.min(all.length, p.cards === all ? p.limit : GRID_PAGE);
      const next = gridLimitAfterScroll(current, all.length);
      return next === current && p.cards === all ? p : { cards: all, limit: next };
    });
  }, []);

  const [jumpTo, setJumpTo] = useState<number | null>(null);
  useEffect(() => {
    if (jumpTo === null) return;
    setJumpTo(null);
    gridRef.current?.querySelector<HTMLElement>(`[data-i="${jumpTo}"]`)?.focus();
  }, [jumpTo]);

  const covered = details !== null || playing !== null;
  useEffect(() => {
    if (covered || prompt.open) return;
    const onKey = (e: KeyboardEvent) => {
      const action = keyAction(e);
      if (action !== 'channelup' && action !== 'channeldown') return;
      const el = document.activeElement as HTMLElement | null;
      const grid = gridRef.current;
      if (!el || !grid || !grid.contains(el) || el.dataset.i === undefined) return;
      e.preventDefault();
      const all = cardsRef.current;
      const target = gridJumpTarget(Number(el.dataset.i), action === 'channeldown' ? 1 : -1, all.length);
      if (target < 0) return;
      setPaging((p) => {
        const current = Math.min(all.length, p.cards === all ? p.limit : GRID_PAGE);
        const next = gridLimitForTarget(current, target, all.length);
        return next === current && p.cards === all ? p : { cards: all, limit: next };
      });
      setJumpTo(target);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [covered, prompt.open]);

  // ---- Opening ----
  const refocusId = useRef<string | null>(null);
  const onOpen = useCallback((i: number) => {
    const card = cardsRef.current.at(i);
    if (!card) return;
    if (card.entry) {
      playCount.current += 1;
      setPlaying({ n: playCount.current, play: continuePlay(card.entry), fromDetails: false });
      return;
    }
    refocusId.current = card.id;
    setReturnPoint(null);
    setDetails(card);
  }, []);

  const closeDetails = useCallback(() => {
    setDetails(null);
    const id = refocusId.current;
    refocusId.current = null;
    setTimeout(() => {
      // A key pressed meanwhile may have moved the focus on already; that choice stands.
      const active = document.activeElement;
      if (active instanceof HTMLElement && active !== document.body && active.hasAttribute('data-sn') && active.isConnected) return;
      const el = id ? gridRef.current?.querySelector<HTMLElement>(`[data-poster="${CSS.escape(id)}"]`) : null;
      if (el) el.focus();
      else restoreFocus();
    }, 50);
  }, []);

  const playFromDetails = useCallback((play: PlayRequest) => {
    playCount.current += 1;
    setPlaying({ n: playCount.current, play, fromDetails: true });
  }, []);

  const closePlayer = useCallback(() => {
    setPlaying((p) => {
      if (p && !p.fromDetails) setTimeout(restoreFocus, 50);
      return null;
    });
  }, []);

  const play = playing?.play;
  usePlayerOverlay(
    playing?.n ?? 0,
    !play
      ? null
      : 'queue' in play
        ? { queue: play.queue, queueIndex: play.queueIndex, onClose: closePlayer }
        : { url: play.url, title: play.title, resume: play.resume, onClose: closePlayer },
  );

  // ---- Focus and Back ----
  useEffect(() => {
    if (covered) return;
    const timer = setTimeout(restoreFocus, 50);
    return () => clearTimeout(timer);
  }, [cats.status, covered]);
  // Once the categories are there, the selected pill takes the focus the loading state gave the
  // back button.
  useEffect(() => {
    if (cats.status !== 'ready') return;
    const timer = setTimeout(() => {
      const active = document.activeElement;
      const inside = active && (pillsRef.current?.contains(active) || gridRef.current?.contains(active));
      if (!inside) pillsRef.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.focus();
    }, 50);
    return () => clearTimeout(timer);
  }, [cats.status]);

  useBackHandler(() => {
    const grid = gridRef.current;
    const active = document.activeElement;
    const pill = pillsRef.current?.querySelector<HTMLElement>('[aria-selected="true"]');
    if (grid && active && grid.contains(active) && pill) {
      grid.scrollTop = 0;
      pill.focus();
      return true;
    }
    goHome();
    return true;
  });

  // ---- Drawing ----
  const screen = kind === 'movie' ? 'movies' : 'series';
  const title = t(kind === 'movie' ? 'tile_movies' : 'tile_series');

  let layer: JSX.Element | null = null;
  if (details?.item) {
    const catName = catNames.get(details.catId);
    layer =
      kind === 'movie' ? (
        <MovieDetails
          session={session}
          card={details}
          hidden={playing !== null}
          onPlay={() => playFromDetails(moviePlay(session, details.item!, catName))}
          onClose={closeDetails}
        />
      ) : (
        <SeriesDetails
          session={session}
          series={details.item}
          catName={catName}
          returnPoint={returnPoint}
          hidden={playing !== null}
          onPlay={(play, rp) => {
            setReturnPoint(rp);
            playFromDetails(play);
          }}
          onClose={closeDetails}
        />
      );
  }

  let body: JSX.Element;
  if (cats.status === 'loading') {
    body = (
      <div className="vd-state">
        <Spinner size={64} />
      </div>
    );
  } else if (cats.status === 'error') {
    body = (
      <div className="vd-state">
        <EmptyState tone="error" title={t(panelErrorKey(cats.error))}>
          <button type="button" className="btn" data-sn="" data-sn-autofocus="" data-sn-id="vod-back" tabIndex={0} onClick={goHome}>
            <Icon name="back" size={30} />
            {t('back')}
          </button>
        </EmptyState>
      </div>
    );
  } else {
    let grid: JSX.Element;
    if (listLoad.status === 'loading') {
      grid = (
        <div className="vd-state">
          <Spinner size={64} />
        </div>
      );
    } else if (listLoad.status === 'error' && cards.length === 0) {
      grid = (
        <div className="vd-state">
          <EmptyState tone="error" title={t(panelErrorKey(listLoad.error))}>
            <button type="button" className="btn" data-sn="" data-sn-id="vod-list-back" tabIndex={0} onClick={goHome}>
              <Icon name="back" size={30} />
              {t('back')}
            </button>
          </EmptyState>
        </div>
      );
    } else if (cards.length === 0) {
      grid = (
        <div className="vd-state">
          <EmptyState icon={kind === 'movie' ? 'movie' : 'series'} title={t(kind === 'movie' ? 'no_movies' : 'no_series')} />
        </div>
      );
    } else {
      grid = (
        <PosterGrid
          gridRef={gridRef}
          cards={cards}
          limit={limit}
          marked={selected !== CONTINUE_ID}
          label={t('a11y_titles')}
          onPosterFocus={onPosterFocus}
          onOpen={onOpen}
          onScrollNearEnd={onScrollNearEnd}
        />
      );
    }
    body = (
      <>
        <div className="vd-info" aria-live="polite">
          {focusCard?.img ? (
            <div className="vd-info__art" key={focusCard.img}>
              <RemoteImage src={focusCard.img} />
            </div>
          ) : null}
          {focusCard ? (
            <div className="vd-info__text">
              <h2 className="vd-info__title">{focusCard.label}</h2>
              <DetailChips chips={[focusCard.an ?? '']} rating={focusCard.nota} />
              {focusCard.descriere ? <p className="vd-info__desc">{focusCard.descriere}</p> : null}
            </div>
          ) : null}
        </div>
        <div
          className="vd-pills"
          role="tablist"
          aria-label={t('a11y_categories')}
          data-sn-panou="categorii"
          data-sn-sus="bara"
          data-sn-jos="grila"
          ref={pillsRef}
        >
          {pills.map((p) => {
            const on = p.id === selected;
            return (
              <button
                type="button"
                key={p.id}
                role="tab"
                className={on ? 'vd-pill is-selected' : 'vd-pill'}
                data-sn=""
                tabIndex={0}
                data-sn-id={'pill-' + p.id}
                data-pill={p.id}
                aria-selected={on ? 'true' : 'false'}
                {...(on ? { 'data-sn-autofocus': '' } : {})}
                onClick={() => choosePill(p)}
              >
                {p.label}
              </button>
            );
          })}
        </div>
        {grid}
      </>
    );
  }

  const sortShown = cats.status === 'ready' && selected !== LATEST_ID && selected !== CONTINUE_ID;
  return (
    <>
      <div className="safe vd premium" data-screen={screen} data-category={selected} hidden={playing !== null}>
        <header className="vd-bar" data-sn-panou="bara" data-sn-jos="categorii">
          <button type="button" className="vd-round" data-sn="" tabIndex={0} data-sn-id="vod-home" aria-label={t('back')} onClick={goHome}>
            <Icon name="back" size={32} />
          </button>
          <h1 className="vd-bar__title">{title}</h1>
          {sortShown ? (
            <button
              type="button"
              className="btn vd-sort"
              data-sn=""
              tabIndex={0}
              data-sn-id="vod-sort"
              data-sort={prefs.vodSort}
              onClick={() => setPrefs({ vodSort: nextVodSort(prefs.vodSort) })}
            >
              {t('sort')}: {t('sort_' + prefs.vodSort)}
            </button>
          ) : null}
        </header>
        {body}
      </div>
      {layer}
      {prompt.dialog}
    </>
  );
}

export function MoviesScreen(props: ScreenProps) {
  return <VodCatalogue {...props} kind="movie" />;
}

export function SeriesScreen(props: ScreenProps) {
  return <VodCatalogue {...props} kind="series" />;
}
