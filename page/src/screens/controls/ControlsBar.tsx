// The controls-bar window's page (`controls=1`): a strip over the bottom of mpv's picture that the
// host shows while the mouse moves over the video. It draws the player's last published state and
// sends its commands back to the main window; seeking, pause and volume go straight to mpv.

import { useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { t } from '../../i18n';
import { host } from '../../platform/hostPort';
import type { PlayerCmd } from '../player/bus';
import { BarVisibility, barTime, INACTIVE, readPlayerState, seekFraction, type BarState } from './model';
import '../../styles/controls.css';

// A failed host call leaves the bar as it is: every call below is fire-and-forget.
function command(action: PlayerCmd): void {
  host().send('player-cmd', { action });
}

function BarButton({ label, tip, onPress, dim, wide }: { label: ReactNode; tip: string; onPress(): void; dim?: boolean; wide?: boolean }) {
  return (
    <button
      type="button"
      className={'ctl-btn' + (dim ? ' ctl-dim' : '') + (wide ? ' ctl-wide' : '')}
      title={tip}
      aria-label={tip}
      tabIndex={-1}
      onClick={onPress}
    >
      {label}
    </button>
  );
}

export function ControlsBar() {
  const [state, setState] = useState<BarState>(INACTIVE);
  // The slider starts at full volume on every load: mpv is started at 100 by the host.
  const [volume, setVolume] = useState(100);
  const vis = useMemo(() => new BarVisibility({ show: (on) => host().showControls(on) }), []);
  const stateRef = useRef(state);
  stateRef.current = state;

  useEffect(() => {
    // Without the bus the bar never shows.
    const offState = host().on('player-state', (payload) => {
      const next = readPlayerState(payload);
      vis.setActive(next.active);
      setState(next);
    });
    // Without playback events the bar still shows on mouse moves over itself.
    const offEvent = host().onPlayerEvent((p) => {
      if (p && typeof p === 'object' && (p as { type?: unknown }).type === 'activity') vis.activity();
    });
    const onMove = () => vis.activity();
    document.addEventListener('mousemove', onMove);
    document.addEventListener('mousedown', onMove);
    return () => {
      offState();
      offEvent();
      document.removeEventListener('mousemove', onMove);
      document.removeEventListener('mousedown', onMove);
      vis.dispose();
    };
  }, [vis]);

  if (!state.active) return <div className="ctl-root" data-kind="controls" />;

  const press = (fn: () => void) => () => {
    vis.activity();
    fn();
  };
  const hasDuration = state.duration > 0;
  const fill = hasDuration ? Math.min(1, state.position / state.duration) : 0;

  const onSeek = (e: ReactMouseEvent<HTMLDivElement>) => {
    vis.activity();
    const d = stateRef.current.duration;
    if (!(d > 0)) return;
    const r = e.currentTarget.getBoundingClientRect();
    host().playerSeek(seekFraction(e.clientX, r.left, r.width) * d, true);
  };

  return (
    <div className="ctl-root" data-kind="controls">
      <div className="ctl-strip">
        <div className="ctl-titles">
          <span className="ctl-title">{state.title}</span>
          {state.subtitle ? <span className="ctl-subtitle">{state.subtitle}</span> : null}
        </div>
        {hasDuration ? (
          <div
            className="ctl-seek"
            onClick={onSeek}
            role="slider"
            aria-valuemin={0}
            aria-valuemax={state.duration}
            aria-valuenow={state.position}
          >
            <div className="ctl-seek-fill" style={{ width: `${(fill * 100).toFixed(3)}%` }} />
          </div>
        ) : null}
        <div className="ctl-row">
          <BarButton label={'‹ ' + t('back')} tip={t('back')} wide onPress={press(() => command('back'))} />
          {state.live ? (
            <>
              <BarButton label="⏮" tip={t('prev_channel')} dim={state.hasPrev === false} onPress={press(() => command('prev'))} />
              <BarButton label="⏭" tip={t('next_channel')} dim={state.hasNext === false} onPress={press(() => command('next'))} />
            </>
          ) : (
            <>
              <BarButton label="⏪" tip="-10s" onPress={press(() => host().playerSeek(-10, false))} />
              <BarButton label="⏯" tip={t('play_pause')} onPress={press(() => host().playerPause())} />
              <BarButton label="⏩" tip="+10s" onPress={press(() => host().playerSeek(10, false))} />
            </>
          )}
          {hasDuration ? (
            <span className="ctl-time">
              {barTime(state.position)} / {barTime(state.duration)}
            </span>
          ) : null}
          <span className="ctl-gap" />
          <BarButton label={state.favorite ? '★' : '☆'} tip={t('favorite')} onPress={press(() => command('fav'))} />
          <span className="ctl-vol-icon" aria-hidden="true">
            🔊
          </span>
          <input
            className="ctl-volume"
            type="range"
            min={0}
            max={100}
            step={1}
            value={volume}
            tabIndex={-1}
            onChange={(e) => {
              const v = Math.max(0, Math.min(100, Math.round(Number(e.currentTarget.value))));
              setVolume(v);
              vis.activity();
              host().playerVolume(v);
            }}
          />
          <BarButton label="⛶" tip={t('fullscreen')} onPress={press(() => command('fullscreen'))} />
        </div>
      </div>
    </div>
  );
}
