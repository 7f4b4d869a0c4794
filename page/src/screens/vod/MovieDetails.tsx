// The film details page: a full-window layer over the catalogue (or the search) with the backdrop,
// the facts, the description and one Play button.

import { useEffect, useRef, useState } from 'react';
import { fetchCredits } from '../../core/device';
import { itemId, panelText, ratingText, unescapePanelText, vodDetails, yearAtStart, type VodCard, type VodDetails } from '../../core/vod';
import { panelApi, type XtreamSession } from '../../core/xtream';
import { currentLanguage, useLocalisation } from '../../i18n';
import { Icon } from '../Icon';
import { RemoteImage } from '../RemoteImage';
import { useBackHandler } from '../useBackHandler';
import { DetailChips } from './DetailChips';
import { useLayer } from './useLayer';

export interface MovieDetailsProps {
  session: XtreamSession;
  card: VodCard;
  /** Hidden while the player covers it. */
  hidden: boolean;
  onPlay(): void;
  onClose(): void;
}

export function MovieDetails({ session, card, hidden, onPlay, onClose }: MovieDetailsProps) {
  const { t } = useLocalisation();
  const ref = useRef<HTMLDivElement>(null);
  const [details, setDetails] = useState<VodDetails | null>(null);
  const film = card.item ?? {};
  const id = itemId('movie', film);

  useEffect(() => {
    let current = true;
    void vodDetails(
      { kind: 'movie', session, id, title: card.label, lang: currentLanguage(), panel: () => panelApi.vodInfo(session, id) },
      (kind, title, year, tmdb, lang) => fetchCredits(kind, title, year, tmdb, lang),
    ).then((d) => {
      if (current) setDetails(d);
    });
    return () => {
      current = false;
    };
  }, [session, id, card.label]);

  useLayer(ref, 50, [hidden]);
  useBackHandler(() => {
    onClose();
    return true;
  }, !hidden);

  const d = details ?? {};
  const year = d.an || yearAtStart(film.releaseDate);
  const genre = d.gen || unescapePanelText(panelText(film.genre));
  const rating = d.nota || ratingText(film.rating);
  const description = d.descriere || card.descriere || (details ? t('no_description') : '');
  const playLabel = t('play') + ': ' + card.label;

  return (
    <div className="vd-layer vd-movie" ref={ref} role="dialog" aria-label={card.label} data-details="movie" hidden={hidden}>
      {d.fundal ? (
        <div className="vd-layer__backdrop">
          <RemoteImage src={d.fundal} className="vd-layer__backdrop-img" />
        </div>
      ) : card.img ? (
        <div className="vd-layer__poster">
          <RemoteImage src={card.img} />
        </div>
      ) : null}
      <div className="vd-layer__shade" aria-hidden="true" />
      <div className="vd-layer__body">
        <h1 className="vd-layer__title">{card.label}</h1>
        <DetailChips chips={[year, d.durata ?? '', genre]} rating={rating} />
        {description ? <p className="vd-layer__desc">{description}</p> : null}
        {d.regia ? (
          <p className="vd-layer__director">
            {t('label_director')}: {d.regia}
          </p>
        ) : null}
        <div className="vd-layer__actions">
          <button
            type="button"
            className="btn btn--primary"
            data-sn=""
            data-sn-autofocus=""
            data-sn-id="movie-play"
            tabIndex={0}
            aria-label={playLabel}
            onClick={onPlay}
          >
            <Icon name="play" size={34} />
            {t('play')}
          </button>
        </div>
      </div>
    </div>
  );
}
