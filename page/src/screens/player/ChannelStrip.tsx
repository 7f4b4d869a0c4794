// The channel strip of live playback: a rail of the group's channels along the bottom, and a rail
// of groups one Back away. Only the cards near the focus exist in the document, so a group of
// thousands of channels opens as fast as a small one. Cards and pills carry a mirror key, so
// the OSD window's mirror keeps the cards two steps of the window share instead of rewriting them.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useLocalisation } from '../../i18n';
import { pushFocusTrap } from '../../nav';
import { useBackHandler } from '../useBackHandler';
import { ChannelLogo } from './ChannelLogo';
import { STRIP_AUTOCLOSE_MS, stripClickAllowed, stripWindow } from './strip';
import type { QueueItem, StripGroup } from './types';

export interface StripProps {
  queue: readonly QueueItem[];
  index: number;
  /** Group of the playing queue; absent when the opener gave no groups. */
  group?: string;
  grupe?: readonly StripGroup[];
  canaleDin?(groupId: string): readonly QueueItem[];
  /** Plays item `index` of `items`; `group` is set when the items come from another group. */
  onPick(items: readonly QueueItem[], index: number, group?: string): void;
  onClose(): void;
}

function centre(el: Element | null | undefined): void {
  if (!(el instanceof HTMLElement)) return;
  el.focus({ preventScroll: true });
  if (typeof el.scrollIntoView === 'function') el.scrollIntoView({ inline: 'center', block: 'nearest' });
}

export function ChannelStrip(props: StripProps) {
  const { t } = useLocalisation();
  const groups = props.grupe && props.grupe.length && props.canaleDin ? props.grupe : undefined;
  const [mode, setMode] = useState<'channels' | 'groups'>('channels');
  const [browsed, setBrowsed] = useState<string | undefined>(props.group);
  const inCurrent = browsed === props.group;
  const [otherItems, setOtherItems] = useState<readonly QueueItem[]>([]);
  const items = inCurrent || !groups ? props.queue : otherItems;
  const [focus, setFocus] = useState(props.index);
  const [entry, setEntry] = useState(0);
  const panel = useRef<HTMLDivElement>(null);
  const openedAt = useRef(Date.now());
  const lastChoice = useRef(0);
  const closeTimer = useRef<ReturnType<typeof setTimeout>>();
  const latest = useRef(props);
  latest.current = props;

  const restartClose = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => latest.current.onClose(), STRIP_AUTOCLOSE_MS);
  };

  useEffect(() => {
    restartClose();
    const release = pushFocusTrap(panel.current);
    const onKey = () => restartClose();
    window.addEventListener('keydown', onKey, true);
    return () => {
      clearTimeout(closeTimer.current);
      window.removeEventListener('keydown', onKey, true);
      release();
    };
  }, []);

  useBackHandler(() => {
    if (mode === 'channels' && groups) {
      setMode('groups');
      setEntry((n) => n + 1);
    } else props.onClose();
    return true;
  });

  // On opening and on every mode or group change the card (or the pill) in question takes focus.
  useLayoutEffect(() => {
    const root = panel.current;
    if (!root) return;
    if (mode === 'channels') centre(root.querySelector(`[data-strip-card="${focus}"]`));
    else
      centre(
        Array.from(root.querySelectorAll<HTMLElement>('[data-strip-group]')).find((el) => el.dataset.stripGroup === (browsed ?? '')) ??
          root.querySelector('[data-strip-group]'),
      );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- focus moves on opening and on a change of mode or group, not on every card focused
  }, [mode, entry]);

  const guard = (): boolean => {
    const now = Date.now();
    if (!stripClickAllowed(now, openedAt.current, lastChoice.current)) return false;
    lastChoice.current = now;
    return true;
  };

  const chooseCard = (i: number) => {
    if (!guard()) return;
    if (inCurrent || !groups) {
      if (i === props.index) props.onClose();
      else props.onPick(props.queue, i);
    } else props.onPick(items, i, browsed);
  };

  const chooseGroup = (id: string) => {
    if (!guard()) return;
    const current = id === props.group;
    setBrowsed(id);
    setOtherItems(current ? [] : (props.canaleDin?.(id) ?? []));
    setFocus(current ? props.index : 0);
    setMode('channels');
    setEntry((n) => n + 1);
  };

  const sep = '   ·   ';
  let body;
  if (mode === 'groups' && groups) {
    body = (
      <>
        <div className="strip__head">
          <span className="strip__title">{t('bar_groups').toUpperCase()}</span>
          <span className="strip__hint">{'◀ ▶   ·   OK'}</span>
        </div>
        <div className="strip__rail" role="listbox">
          {groups.map((g) => (
            <button
              key={g.id}
              type="button"
              className={`strip__pill${g.id === props.group ? ' is-current' : ''}`}
              data-sn=""
              data-strip-group={g.id}
              data-mirror-key={`g:${g.id}`}
              aria-selected={g.id === browsed ? 'true' : undefined}
              onClick={() => chooseGroup(g.id)}
            >
              <span className="strip__pill-label">{g.eticheta}</span>
              <span className="strip__pill-count">{g.numar}</span>
            </button>
          ))}
        </div>
      </>
    );
  } else {
    const w = stripWindow(items.length, focus);
    const cards = [];
    for (let i = w.start; i < w.end; i++) {
      const it = items[i];
      const playing = (inCurrent || !groups) && i === props.index;
      const meta = (it.num !== undefined && it.num !== null ? `${it.num} · ` : '') + t('tile_live');
      cards.push(
        <button
          key={i}
          type="button"
          className={`strip__card${playing ? ' is-playing' : ''}`}
          data-sn=""
          data-strip-card={i}
          data-mirror-key={`c:${i}`}
          aria-current={playing ? 'true' : undefined}
          aria-label={it.title + (playing ? ` — ${t('now_playing')}` : '')}
          onFocus={() => setFocus(i)}
          onClick={() => chooseCard(i)}
        >
          <ChannelLogo className="strip__logo" src={it.logo} title={it.title} />
          <span className="strip__name">{it.title}</span>
          <span className="strip__meta">{meta}</span>
        </button>,
      );
    }
    body = (
      <>
        <div className="strip__head">
          <span className="strip__title">{t('bar_channels', { n: items.length })}</span>
          <span className="strip__hint">
            {'◀ ▶  ' + t('bar_hint') + sep + 'OK  ' + t('play') + (groups ? sep + t('bar_back_groups') : '')}
          </span>
        </div>
        <div className="strip__rail">
          {w.beforePx > 0 && <span className="strip__spacer" style={{ width: w.beforePx }} />}
          {cards}
          {w.afterPx > 0 && <span className="strip__spacer" style={{ width: w.afterPx }} />}
        </div>
      </>
    );
  }

  return (
    <div className={`strip strip--${mode}`} ref={panel} onMouseMove={restartClose}>
      {body}
    </div>
  );
}
