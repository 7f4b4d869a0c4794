// What the player adds over a live channel: the programme band's now and next, the channel strip,
// zapping by typed number, and the programme to start over from catch-up.

import { useEffect, useMemo, useRef, useState } from 'react';
import { nowAndNext, type EpgEntry } from '../../core/epg';
import { t as tr } from '../../i18n';
import { showToast } from '../toasts';
import { createDigitZapper } from './digitZap';
import type { PlaybackSession } from './session';
import type { PlayerProps, QueueItem } from './types';

export interface LiveExtras {
  /** The programme on air and the next one, for the band. */
  now: string;
  next: string;
  stripOpen: boolean;
  setStripOpen(open: boolean): void;
  /** The number typed so far ('' when none) and the channel it names. */
  typed: string;
  typedTitle: string;
  pressDigit(digit: string): void;
  /** The programme on air when catch-up can start it over (looked up when the menu opens). */
  startOver: EpgEntry | null;
  lookUpStartOver(): void;
  /** The channel's programmes as last read (empty without a guide). */
  programmes: readonly EpgEntry[];
}

export function useLiveExtras(
  session: PlaybackSession,
  item: QueueItem | undefined,
  queue: readonly QueueItem[],
  props: Pick<PlayerProps, 'live' | 'epgDin' | 'onDeLaInceput'>,
  noChannelText: string,
): LiveExtras {
  const live = !!props.live;
  const [stripOpen, setStripOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [epg, setEpg] = useState<readonly EpgEntry[]>([]);
  const [startOver, setStartOver] = useState<EpgEntry | null>(null);
  const from = useRef(props);
  from.current = props;

  // Programme data is asked for once per channel.
  const sid = item?.sid ?? item?.ch;
  useEffect(() => {
    setEpg([]);
    const epgDin = from.current.epgDin;
    if (!live || sid === undefined || !epgDin) return;
    let current = true;
    epgDin(sid)
      .then((list) => current && setEpg(list))
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [item?.url, sid, live]);

  const digits = useMemo(
    () =>
      createDigitZapper({
        total: () => session.getState().queue.length,
        onTyped: setTyped,
        onDone: (r) => {
          if (r.kind === 'jump') session.goTo(r.index);
          else showToast(tr('channel_out_of_range', { n: r.n, total: r.total }), 'info');
        },
      }),
    [session],
  );
  useEffect(() => () => digits.cancel(), [digits]);

  const lookUpStartOver = () => {
    setStartOver(null);
    const { epgDin, onDeLaInceput } = from.current;
    const it = item;
    // An Xtream channel by its stream id, a plain list's channel by its id.
    const channel = it?.sid ?? it?.ch;
    if (!live || !it || channel === undefined || !it.arhiva || !epgDin || !onDeLaInceput) return;
    epgDin(channel)
      .then((list) => {
        const acum = nowAndNext(list, Date.now() / 1000, 0).acum;
        const playing = session.item();
        // The panel's timeshift address needs the programme's start as the panel wrote it.
        const usable = acum && (it.sid === undefined || acum.startTxt);
        if (usable && (playing?.sid ?? playing?.ch) === channel) setStartOver(acum);
      })
      .catch(() => undefined);
  };

  const n = typed ? Number.parseInt(typed, 10) : 0;
  const hit = n >= 1 && n <= queue.length ? queue[n - 1] : undefined;
  const band = nowAndNext(epg, Date.now() / 1000, 1);
  return {
    now: band.acum?.title ?? '',
    next: band.urmeaza[0]?.title ?? '',
    stripOpen,
    setStripOpen,
    typed,
    typedTitle: typed ? (hit?.title ?? noChannelText) : '',
    pressDigit: (d) => digits.press(d),
    startOver,
    lookUpStartOver,
    programmes: epg,
  };
}
