// The rows of the player's options menu, from what plays and what the player can do now.

import type { EpgEntry } from '../../core/epg';
import type { PictureFormat, TrackInfo } from '../../playback/types';
import type { MenuRow } from './Dialogs';
import type { PrevChannel } from './session';
import { sleepMinutesLeft } from './sleepTimer';

type Translate = (key: string, vars?: Record<string, string | number>) => string;

export interface MenuInput {
  live: boolean;
  /** The programme on air, when catch-up can start it over. */
  startOver: EpgEntry | null;
  prevChannel: PrevChannel | null;
  sleepAt: number;
  now: number;
  audioTracks: readonly TrackInfo[];
  audioOnly: boolean;
  aspect: PictureFormat;
  info: boolean;
  /** Recording offered for the live channel: start it, stop it, or null where it is not possible. */
  record: 'start' | 'stop' | null;
}

export interface MenuActions {
  close(): void;
  startOver(programme: EpgEntry): void;
  previousChannel(): void;
  cycleSleep(): void;
  pickAudio(): void;
  toggleAudioOnly(): void;
  cycleAspect(): void;
  toggleInfo(): void;
  toggleRecord(): void;
}

export function menuRows(m: MenuInput, a: MenuActions, t: Translate): MenuRow[] {
  const rows: MenuRow[] = [];
  const closing = (fn: () => void) => () => {
    a.close();
    fn();
  };
  if (m.live && m.startOver) {
    const prog = m.startOver;
    rows.push({ id: 'startover', label: t('opt_start_over'), value: '⏮', onSelect: closing(() => a.startOver(prog)) });
  }
  if (m.live && m.prevChannel) {
    const prev = m.prevChannel;
    rows.push({
      id: 'prev',
      label: t('opt_prev_channel'),
      value: prev.queue[prev.index]?.title ?? '',
      onSelect: closing(a.previousChannel),
    });
  }
  if (m.live && m.record) {
    rows.push({ id: 'record', label: t(m.record === 'start' ? 'rec_start' : 'rec_stop'), value: '●', onSelect: closing(a.toggleRecord) });
  }
  const left = sleepMinutesLeft(m.sleepAt, m.now);
  rows.push({ id: 'sleep', label: t('opt_sleep'), value: left ? t('opt_sleep_left', { n: left }) : t('opt_off'), onSelect: a.cycleSleep });
  if (m.audioTracks.length > 1) {
    const active = m.audioTracks.find((x) => x.activa) ?? m.audioTracks[0];
    rows.push({ id: 'audio', label: t('audio_track'), value: active.label, onSelect: closing(a.pickAudio) });
  }
  rows.push({ id: 'audioonly', label: t('opt_audio_only'), value: t(m.audioOnly ? 'opt_on' : 'opt_off'), onSelect: a.toggleAudioOnly });
  rows.push({ id: 'aspect', label: t('opt_aspect'), value: t(`aspect_${m.aspect}`), onSelect: a.cycleAspect });
  rows.push({ id: 'info', label: t('opt_info'), value: t(m.info ? 'opt_on' : 'opt_off'), onSelect: a.toggleInfo });
  return rows;
}
