// What an opening screen (live browser, films, series, guide, search) hands the player screen.

import type { EpgEntry } from '../../core/epg';
import type { ResumeEntry } from '../../core/store/resume';

/** Identifies what the continue-watching list stores for a film or an episode. */
export type ResumeRecord = Pick<ResumeEntry, 'kind' | 'id' | 'name' | 'poster' | 'ext' | 'seriesId' | 'catId' | 'catName'>;

export interface QueueItem {
  url: string;
  title: string;
  logo?: string;
  num?: number;
  /** Stream id (live channels of an Xtream line). */
  sid?: number;
  /** The list channel's id (live channels of a plain list), for its programmes. */
  ch?: string;
  /** Catch-up available for this channel. */
  arhiva?: boolean;
  resume?: ResumeRecord;
}

/** A group of the channel strip. */
export interface StripGroup {
  id: string;
  eticheta: string;
  numar: number;
}

/** What the live browser tells the player (and, through it, the controls bar) about the channel. */
export interface LiveContext {
  subtitle: string;
  favorite: boolean;
  hasPrev: boolean;
  hasNext: boolean;
  onPrev(): void;
  onNext(): void;
  onFav(): void;
}

export interface PlayerProps {
  url?: string;
  title?: string;
  resume?: ResumeRecord;
  queue?: readonly QueueItem[];
  queueIndex?: number;
  live?: boolean;
  liveCtx?: LiveContext;
  onIndexChange?(index: number): void;
  grupe?: readonly StripGroup[];
  grupaCurenta?: string;
  canaleDin?(groupId: string): readonly QueueItem[];
  onGrupa?(groupId: string): void;
  /** Programmes of a live channel: by stream id on an Xtream line, by list channel id on a plain list. */
  epgDin?(channel: number | string): Promise<readonly EpgEntry[]>;
  onDeLaInceput?(item: QueueItem, programme: EpgEntry): void;
  onClose(): void;
}
