// Recording the live channel the player shows: the red key, R or the options menu start and stop
// it; by default it stops at the end of the programme on air plus the margin. When the account has
// a single connection, the player lets its stream go to the recording and goes on showing the
// channel from the recording's file as it grows; zapping away then, or a scheduled recording
// falling due while the player holds that connection, asks the user which stream to keep.

import { useEffect, useRef, useState } from 'react';
import type { EpgEntry } from '../../core/epg';
import { recordNowEnd, sourceOf } from '../../core/record/rules';
import { useLocalisation } from '../../i18n';
import type { Recording } from '../../platform/hostApi';
import { RECORDING_SCHEME } from '../../platform/recordingUrl';
import {
  canRecord,
  channelRef,
  recordingMargins,
  recordNow,
  recordingOf,
  recordingOnPanelLine,
  setPlayerHoldsStream,
  setStreamHolder,
  stopRecording,
  useRecordings,
  whenWritten,
  zapBlockedBy,
} from '../recordings/service';
import type { PlaybackSession } from './session';
import type { QueueItem } from './types';

/** A choice between two streams the account cannot open at once; Back takes the first row. */
export interface StreamOffer {
  title: string;
  text: string;
  rows: readonly { id: string; label: string; onSelect(): void }[];
  onBack(): void;
}

export interface RecordNowState {
  /** Recording is possible here for this channel. */
  available: boolean;
  /** The channel's recording in progress. */
  recording: Recording | undefined;
  toggle(): void;
  /** The question shown over the player, or null. */
  offer: StreamOffer | null;
}

/** How long a due recording waits for the user's choice before the player keeps its channel. */
export const DUE_OFFER_MS = 20000;

/** The channel's source for the host: a panel's stream id or a plain list's channel id. */
export function itemSource(item: QueueItem | undefined): string | null {
  if (!item) return null;
  const ref = item.sid !== undefined ? channelRef('s', item.sid) : item.ch !== undefined ? channelRef('c', item.ch) : null;
  return ref ? sourceOf(ref) : null;
}

const followsRecording = (item: QueueItem | undefined) => !!item && item.url.startsWith(RECORDING_SCHEME);

/** The queue with `r` shown from its file: in its channel's place, else added at the end. */
function withRecording(queue: readonly QueueItem[], r: Recording): { queue: QueueItem[]; index: number } {
  const at = queue.findIndex((q) => itemSource(q) === r.source);
  const url = RECORDING_SCHEME + r.id;
  if (at >= 0) return { queue: queue.map((q, i) => (i === at ? { ...q, url } : q)), index: at };
  return { queue: [...queue, { url, title: r.channel }], index: queue.length };
}

export function useRecordNow(
  session: PlaybackSession,
  item: QueueItem | undefined,
  live: boolean,
  programmes: readonly EpgEntry[],
): RecordNowState {
  useRecordings();
  const { t } = useLocalisation();
  const [busy, setBusy] = useState(false);
  const [offer, setOffer] = useState<StreamOffer | null>(null);
  const source = live ? itemSource(item) : null;
  const recording = source ? recordingOf(source) : undefined;
  const holdsStream = live && !followsRecording(item);
  const zapSerial = useRef(0);
  const latest = useRef({ item, holdsStream, t });
  latest.current = { item, holdsStream, t };

  useEffect(() => {
    setPlayerHoldsStream(holdsStream);
    return () => setPlayerHoldsStream(false);
  }, [holdsStream]);

  // Shown once its first second is on the disk: mpv gives up on a file that does not grow.
  const follow = (r: Recording) =>
    void whenWritten(r.id).then(() => {
      const st = session.getState();
      const next = withRecording(st.queue, r);
      session.goTo(next.index, next.queue);
    });

  useEffect(() => {
    if (!live) return;
    // Zapping away from the recording that holds the account's last stream asks first.
    session.setZapGate((to, go) => {
      const recordingNow = recordingOnPanelLine();
      if (!recordingNow || followsRecording(to)) return false;
      const from = latest.current;
      // Only the last of several quick zaps goes ahead (or asks).
      const serial = ++zapSerial.current;
      void zapBlockedBy(recordingNow, from.holdsStream).then((holding) => {
        if (serial !== zapSerial.current) return;
        if (!holding) return go();
        const tr = from.t;
        setOffer({
          title: tr('rec_offer_title'),
          text: tr('rec_offer_zap', { channel: holding.channel, target: to.title }),
          rows: [
            {
              id: 'watch',
              label: tr('rec_offer_watch', { channel: holding.channel }),
              onSelect: () => {
                setOffer(null);
                if (itemSource(latest.current.item) !== holding.source) follow(holding);
              },
            },
            {
              id: 'stop',
              label: tr('rec_offer_stop', { target: to.title }),
              onSelect: () => {
                setOffer(null);
                void stopRecording(holding.id).then(go);
              },
            },
          ],
          onBack: () => setOffer(null),
        });
      });
      return true;
    });
    // A recording falling due while the player holds the only stream asks the user.
    setStreamHolder({
      askDue: (due) =>
        new Promise<boolean>((resolve) => {
          const tr = latest.current.t;
          const current = latest.current.item?.title ?? '';
          let answered = false;
          const answer = (yes: boolean) => {
            if (answered) return;
            answered = true;
            clearTimeout(timer);
            setOffer(null);
            if (yes) session.releaseStream();
            resolve(yes);
          };
          const timer = setTimeout(() => answer(false), DUE_OFFER_MS);
          setOffer({
            title: tr('rec_offer_title'),
            text: tr('rec_offer_due', { title: due.title, channel: due.channel, current }),
            rows: [
              { id: 'keep', label: tr('rec_offer_keep', { current }), onSelect: () => answer(false) },
              { id: 'record', label: tr('rec_offer_record', { channel: due.channel }), onSelect: () => answer(true) },
            ],
            onBack: () => answer(false),
          });
        }),
      follow,
      resume: () => session.reload(),
    });
    return () => {
      session.setZapGate(null);
      setStreamHolder(null);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- follow reads the session's state when called
  }, [session, live]);

  const toggle = () => {
    if (!item || !source || busy) return;
    setBusy(true);
    const done = () => setBusy(false);
    if (recording) {
      void stopRecording(recording.id).finally(done);
      return;
    }
    const now = programmes.find((p) => p.start * 1000 <= Date.now() && Date.now() < p.stop * 1000);
    let released = false;
    void recordNow(
      {
        url: item.url,
        channel: item.title,
        title: now?.title || item.title,
        end: recordNowEnd(programmes, Date.now(), recordingMargins()),
        source,
      },
      () => {
        released = true;
        session.releaseStream();
      },
    )
      .then((result) => {
        if ('recording' in result) {
          // One connection: the recording holds it, the player follows the file.
          if (result.decision === 'watch-recording') follow(result.recording);
        } else if (released) session.reload();
      })
      .finally(done);
  };

  return { available: live && source !== null && canRecord(), recording, toggle, offer };
}
