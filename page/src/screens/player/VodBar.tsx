// The control bar of films and episodes: five round buttons, the progress slider, the times, the
// title and the subtitle and options buttons. It is a focus trap of its own while shown.

import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useLocalisation } from '../../i18n';
import { pushFocusTrap, restoreFocus } from '../../nav';
import { Icon, type IconName } from '../Icon';
import { clampPosition, formatTime, sliderStep } from './display';

export const SLIDER_SEEK_DELAY_MS = 1000;

export interface VodBarProps {
  title: string;
  position: number;
  duration: number;
  paused: boolean;
  canPrev: boolean;
  canNext: boolean;
  hasSubtitles: boolean;
  onPrev(): void;
  onNext(): void;
  onPlayPause(): void;
  onSeekBy(seconds: number): void;
  onSeekTo(seconds: number): void;
  onSubtitles(): void;
  onOptions(): void;
}

function RoundButton(p: { icon: IconName; label: string; enabled: boolean; primary?: boolean; onClick(): void; id: string }) {
  return (
    <button
      type="button"
      className={`vod-btn${p.primary ? ' vod-btn--primary' : ''}`}
      data-sn={p.enabled ? '' : undefined}
      data-sn-id={`vod-${p.id}`}
      data-sn-autofocus={p.primary ? '' : undefined}
      data-vod={p.id}
      disabled={!p.enabled}
      aria-label={p.label}
      onClick={p.onClick}
    >
      <Icon name={p.icon} size={p.primary ? 44 : 34} />
    </button>
  );
}

function Slider({ position, duration, onSeekTo }: { position: number; duration: number; onSeekTo(s: number): void }) {
  const { t } = useLocalisation();
  const [pending, setPending] = useState<number | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const pendingRef = useRef<number | null>(null);
  pendingRef.current = pending;
  useEffect(() => () => clearTimeout(timer.current), []);

  const commit = (target: number) => {
    clearTimeout(timer.current);
    setPending(null);
    onSeekTo(target);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const dir = e.key === 'ArrowRight' || e.keyCode === 39 ? 1 : e.key === 'ArrowLeft' || e.keyCode === 37 ? -1 : 0;
    if (!dir) return;
    e.preventDefault();
    const from = pendingRef.current ?? position;
    const target = clampPosition(from + dir * sliderStep(duration), duration);
    setPending(target);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => commit(target), SLIDER_SEEK_DELAY_MS);
  };
  const onClick = (e: MouseEvent<HTMLDivElement>) => {
    // The focus navigator turns Enter into a synthetic click (detail 0): seek to the pending target.
    if (e.detail === 0) {
      commit(pendingRef.current ?? position);
      return;
    }
    const r = e.currentTarget.getBoundingClientRect();
    const f = r.width > 0 ? Math.min(1, Math.max(0, (e.clientX - r.left) / r.width)) : 0;
    commit(f * duration);
  };
  const shown = pending ?? position;
  const pct = duration > 0 ? (clampPosition(shown, duration) / duration) * 100 : 0;
  return (
    <div
      className={`vod-slider${pending !== null ? ' is-pending' : ''}`}
      data-sn=""
      data-sn-propriu=""
      data-sn-id="vod-slider"
      role="slider"
      tabIndex={0}
      aria-label={t('a11y_progress')}
      aria-valuemin={0}
      aria-valuemax={Math.floor(duration)}
      aria-valuenow={Math.floor(shown)}
      aria-valuetext={`${formatTime(shown)} / ${formatTime(duration)}`}
      onKeyDown={onKeyDown}
      onClick={onClick}
    >
      <span className="vod-slider__fill" style={{ width: `${pct}%` }} />
      <span className="vod-slider__knob" style={{ left: `${pct}%` }} />
    </div>
  );
}

export function VodBar(p: VodBarProps) {
  const { t } = useLocalisation();
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const release = pushFocusTrap(ref.current);
    const timer = setTimeout(restoreFocus, 30);
    return () => {
      clearTimeout(timer);
      release();
    };
  }, []);
  const hasDuration = p.duration > 0;
  return (
    <div className="vod-bar" ref={ref} role="group" aria-label={t('a11y_now_playing', { title: p.title })}>
      <div className="vod-bar__buttons">
        <RoundButton id="prev" icon="prev" label={t('a11y_prev')} enabled={p.canPrev} onClick={p.onPrev} />
        <RoundButton id="rew" icon="rew5" label={t('a11y_rew')} enabled={hasDuration} onClick={() => p.onSeekBy(-5)} />
        <RoundButton id="play" icon={p.paused ? 'play' : 'pause'} label={t('a11y_play_pause')} enabled primary onClick={p.onPlayPause} />
        <RoundButton id="fwd" icon="fwd15" label={t('a11y_fwd')} enabled={hasDuration} onClick={() => p.onSeekBy(15)} />
        <RoundButton id="next" icon="next" label={t('a11y_next')} enabled={p.canNext} onClick={p.onNext} />
      </div>
      <div className="vod-bar__band">
        {hasDuration && <Slider position={p.position} duration={p.duration} onSeekTo={p.onSeekTo} />}
        <div className="vod-bar__row">
          <span className="vod-bar__time">
            {formatTime(p.position)}
            {hasDuration ? `  ·  ${formatTime(p.duration)}` : ''}
          </span>
          <span className="vod-bar__title">{p.title}</span>
          <button
            type="button"
            className="vod-btn vod-btn--small"
            data-sn={p.hasSubtitles ? '' : undefined}
            data-vod="subs"
            disabled={!p.hasSubtitles}
            aria-label={t('subtitle_track')}
            onClick={p.onSubtitles}
          >
            <Icon name="cc" size={30} />
          </button>
          <button
            type="button"
            className="vod-btn vod-btn--small"
            data-sn=""
            data-vod="options"
            aria-label={t('opt_title')}
            onClick={p.onOptions}
          >
            <Icon name="settings" size={30} />
          </button>
        </div>
      </div>
    </div>
  );
}
