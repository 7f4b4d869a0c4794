// Recording the live channel the player shows: the red key, R or the options menu start and stop
// it; by default it stops at the end of the programme on air plus the margin. When the account has
// a single connection, the recording takes it and the player goes on showing the channel from the
// recording's file as it grows.

import { useEffect, useState } from 'react';
import type { EpgEntry } from '../../core/epg';
import { recordNowEnd, sourceOf } from '../../core/record/rules';
import type { Recording } from '../../platform/hostApi';
import { RECORDING_SCHEME } from '../../platform/recordingUrl';
import {
  canRecord,
  channelRef,
  recordingMargins,
  recordNow,
  recordingOf,
  setPlayerHoldsStream,
  stopRecording,
  useRecordings,
} from '../recordings/service';
import type { PlaybackSession } from './session';
import type { QueueItem } from './types';

export interface RecordNowState {
  /** Recording is possible here for this channel. */
  available: boolean;
  /** The channel's recording in progress. */
  recording: Recording | undefined;
  toggle(): void;
}

/** The channel's source for the host: a panel's stream id or a plain list's channel id. */
export function itemSource(item: QueueItem | undefined): string | null {
  if (!item) return null;
  const ref = item.sid !== undefined ? channelRef('s', item.sid) : item.ch !== undefined ? channelRef('c', item.ch) : null;
  return ref ? sourceOf(ref) : null;
}

export function useRecordNow(
  session: PlaybackSession,
  item: QueueItem | undefined,
  live: boolean,
  programmes: readonly EpgEntry[],
): RecordNowState {
  useRecordings();
  const [busy, setBusy] = useState(false);
  const source = live ? itemSource(item) : null;
  const recording = source ? recordingOf(source) : undefined;

  useEffect(() => {
    setPlayerHoldsStream(live);
    return () => setPlayerHoldsStream(false);
  }, [live]);

  const toggle = () => {
    if (!item || !source || busy) return;
    setBusy(true);
    const done = () => setBusy(false);
    if (recording) {
      void stopRecording(recording.id).finally(done);
      return;
    }
    const now = programmes.find((p) => p.start * 1000 <= Date.now() && Date.now() < p.stop * 1000);
    void recordNow({
      url: item.url,
      channel: item.title,
      title: now?.title || item.title,
      end: recordNowEnd(programmes, Date.now(), recordingMargins()),
      source,
    })
      .then((result) => {
        if (!('recording' in result) || result.decision !== 'watch-recording') return;
        // One connection: the recording holds it, the player follows the file.
        const st = session.getState();
        const queue = st.queue.map((q, i) => (i === st.index ? { ...q, url: RECORDING_SCHEME + result.recording.id } : q));
        session.goTo(st.index, queue);
      })
      .finally(done);
  };

  return { available: live && source !== null && canRecord(), recording, toggle };
}
