import { memo, useCallback, type FocusEvent, type Ref, type UIEvent } from 'react';
import { posterLetters, type VodCard } from '../../core/vod';
import type { CardList } from './VodCatalogue';
import { RemoteImage } from '../RemoteImage';

export interface PosterGridProps {
  gridRef: Ref<HTMLDivElement>;
  cards: CardList;
  limit: number;
  /** Posters carry `data-poster` (not in continue watching). */
  marked: boolean;
  label: string;
  onPosterFocus(index: number, el: HTMLElement): void;
  onOpen(index: number): void;
  onScrollNearEnd(): void;
}

const Poster = memo(function Poster({
  card,
  index,
  marked,
  onOpen,
}: {
  card: VodCard;
  index: number;
  marked: boolean;
  onOpen(i: number): void;
}) {
  const letters = (
    <span className="vd-poster__letters" aria-hidden="true">
      {posterLetters(card.label)}
    </span>
  );
  return (
    <div
      role="listitem"
      className="vd-poster"
      data-sn=""
      tabIndex={0}
      data-sn-id={'poster-' + card.id}
      data-i={index}
      {...(marked ? { 'data-poster': card.id } : {})}
      aria-label={card.label}
      onClick={() => onOpen(index)}
    >
      <span className="vd-poster__img">
        <RemoteImage src={card.img} fallback={letters} />
      </span>
      <span className="vd-poster__title">{card.label}</span>
    </div>
  );
});

/** The poster grid panel "grila": 7 a row, only the first `limit` drawn. */
export const PosterGrid = memo(function PosterGrid(props: PosterGridProps) {
  const { cards, limit, marked, onPosterFocus, onOpen, onScrollNearEnd } = props;
  const focus = useCallback(
    (e: FocusEvent<HTMLDivElement>) => {
      const el = (e.target as HTMLElement).closest<HTMLElement>('[data-i]');
      if (el) onPosterFocus(Number(el.dataset.i), el);
    },
    [onPosterFocus],
  );
  const scroll = useCallback(
    (e: UIEvent<HTMLDivElement>) => {
      const el = e.currentTarget;
      if (el.scrollHeight - el.scrollTop - el.clientHeight <= el.clientHeight) onScrollNearEnd();
    },
    [onScrollNearEnd],
  );
  const shown = Math.min(limit, cards.length);
  const posters: JSX.Element[] = new Array(shown);
  for (let i = 0; i < shown; i++) {
    const card = cards.at(i) as VodCard;
    posters[i] = <Poster key={card.id + ':' + i} card={card} index={i} marked={marked} onOpen={onOpen} />;
  }
  return (
    <div
      className="vd-grid"
      role="list"
      aria-label={props.label}
      data-sn-panou="grila"
      data-sn-sus="categorii"
      ref={props.gridRef}
      onFocus={focus}
      onScroll={scroll}
    >
      {posters}
    </div>
  );
});
