// The page's side of recording: the host's list held in memory and kept current by its events,
// the actions the screens take (record now, stop, schedule, cancel, delete), and the answer to a
// scheduled recording falling due: the stream's address for the channel, which the host never
// stores. Everything here is a no-op where the host cannot record (televisions, browsers).

import { useSyncExternalStore } from 'react';
import { xtreamRewrite } from '../../bridge/install';
import { lineKey, type Line } from '../../core/device';
import type { EpgEntry } from '../../core/epg';
import { guideEntries as listGuideEntries } from '../../core/guide';
import { loadM3uChannels } from '../../core/m3u';
import {
  DEFAULT_MARGINS,
  covers,
  parseSource,
  planFromGuide,
  programmeWindow,
  shortHash,
  sourceOf,
  streamDecision,
  wantedKey,
  zapAllowed,
  type AccountLimit,
  type ChannelRef,
  type Margins,
  type StreamDecision,
} from '../../core/record/rules';
import { parseJsonText } from '../../core/store/local';
import { persistedStore } from '../../core/store/persisted';
import { fetchAccountInfo, liveUrl } from '../../core/xtream';
import { t, type TextKey } from '../../i18n';
import type { Recording, RecordingsList } from '../../platform/hostApi';
import { host, HostError, type Recorder } from '../../platform/hostPort';
import { showToast } from '../toasts';

// ---- the list -------------------------------------------------------------------------------

let list: RecordingsList | null = null;
let version = 0;
const listeners = new Set<() => void>();

function publish(next: RecordingsList): void {
  list = next;
  version += 1;
  for (const l of [...listeners]) l();
}

function upsert(r: Recording): void {
  if (!list) return;
  const items = list.items.some((i) => i.id === r.id) ? list.items.map((i) => (i.id === r.id ? r : i)) : [...list.items, r];
  publish({ ...list, items });
}

export function recorder(): Recorder | null {
  return host().kind === 'desktop' && host().windowKind() === 'main' ? host().recorder() : null;
}

/** Recording is offered only where the host can record. */
export function canRecord(): boolean {
  return recorder() !== null;
}

export function useRecordings(): RecordingsList | null {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => list,
  );
}

/** Grows with every change of the list, for views that mark scheduled programmes. */
export function useRecordingsVersion(): number {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    () => version,
  );
}

export function recordingsNow(): RecordingsList | null {
  return list;
}

/** The recording of this channel in progress, if any. */
export function recordingOf(source: string): Recording | undefined {
  return list?.items.find((r) => r.source === source && r.state === 'recording');
}

export async function refreshRecordings(): Promise<RecordingsList | null> {
  const rec = recorder();
  if (!rec) return null;
  const next = await rec.call('rec_list', {});
  publish(next);
  return next;
}

/** How long the player waits for a recording just started to write its first second. */
export const FIRST_WRITE_MS = 15000;
const FIRST_WRITE_POLL_MS = 300;

/**
 * Resolves once recording `id` has written its first second (mpv follows a file that exists and
 * grows), has ended, or the wait ran out.
 */
export async function whenWritten(id: string, timeoutMs = FIRST_WRITE_MS): Promise<void> {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const r = (await refreshRecordings().catch(() => null))?.items.find((i) => i.id === id);
    if (!r || r.state !== 'recording' || r.seconds >= 1 || r.bytes >= 512 * 1024 || Date.now() >= until) return;
    await new Promise((resolve) => setTimeout(resolve, FIRST_WRITE_POLL_MS));
  }
}

// ---- texts ----------------------------------------------------------------------------------

const REASONS: Record<string, TextKey> = {
  no_space: 'rec_why_no_space',
  disk_full: 'rec_why_disk_full',
  refused: 'rec_why_refused',
  stream: 'rec_why_stream',
  no_recorder: 'rec_why_no_recorder',
  not_running: 'rec_why_not_running',
  connections: 'rec_why_connections',
  line: 'rec_why_line',
  folder: 'rec_why_folder',
  folder_relative: 'rec_why_folder_relative',
};

/** The user's words for why a recording failed or stopped early. */
export function reasonText(reason: string | null | undefined): string {
  const key = reason ? REASONS[reason] : undefined;
  if (key) return t(key);
  // The recorder's own words (the host keeps no address in them), else a plain "error".
  return reason && reason !== 'page' ? reason : t('rec_why_other');
}

/** A failed host call's reason word: the host answers one of the reasons' names as its error text. */
function failureReason(err: unknown): string {
  const detail = err instanceof HostError ? err.detail : err instanceof Error ? err.message : '';
  const word = Object.keys(REASONS).find((r) => detail === r || detail.startsWith(r + ':') || detail.startsWith(r + ' '));
  return word ?? detail;
}

function toastFor(before: Recording | undefined, r: Recording): void {
  if (before?.state === r.state) return;
  const file = r.file ?? r.title;
  if (r.state === 'recording') showToast(t('rec_started', { file }), 'info');
  else if (r.state === 'done') showToast(t('rec_finished', { file }), 'success');
  else if (r.state === 'partial') showToast(t('rec_partial', { file, why: reasonText(r.reason) }), 'error');
  else if (r.state === 'failed') showToast(t('rec_failed', { title: r.title, why: reasonText(r.reason) }), 'error');
  else if (r.state === 'missed') showToast(t('rec_missed_toast', { title: r.title }), 'error');
}

// ---- the line -------------------------------------------------------------------------------

let line: Line | null = null;
let playerHolds = false;

/** The line whose channels recordings name; set by the application when the line changes. */
export function setRecordingLine(next: Line | null): void {
  line = next;
}

/** Whether the player holds a live stream of the line (for the connection limit). */
export function setPlayerHoldsStream(on: boolean): void {
  playerHolds = on;
}

/**
 * The player, while it holds the account's only stream: a recording falling due asks it whether
 * to give the stream up. `askDue` resolves true once the player has let its stream go; `follow`
 * then shows the recording from its file, `resume` plays the player's channel again.
 */
export interface StreamHolder {
  askDue(due: Recording): Promise<boolean>;
  follow(r: Recording): void;
  resume(): void;
}

let holder: StreamHolder | null = null;

export function setStreamHolder(next: StreamHolder | null): void {
  holder = next;
}

/**
 * A recording in progress on the current panel line: another stream the player opens may be over
 * the account's limit. Plain lists say nothing of a limit.
 */
export function recordingOnPanelLine(): Recording | undefined {
  if (!line || line.kind !== 'xc') return undefined;
  const hash = shortHash(lineKey(line));
  return list?.items.find((r) => r.state === 'recording' && parseSource(r.source)?.line === hash);
}

/**
 * Whether the player may open another live stream while `holding` records: null when it may,
 * else the recording that holds the account's last stream (the player then offers to watch it).
 */
export async function zapBlockedBy(holding: Recording, playerHoldsNow: boolean): Promise<Recording | null> {
  return zapAllowed(await accountLimit(), playerHoldsNow) ? null : holding;
}

export function channelRef(kind: 's' | 'c', id: string | number): ChannelRef | null {
  return line ? { line: shortHash(lineKey(line)), kind, id: String(id) } : null;
}

/** The source of a guide row's channel: a panel's stream id, or a plain list's channel id. */
export function guideSource(channel: string | number): string | null {
  const ref = line ? channelRef(line.kind === 'xc' ? 's' : 'c', channel) : null;
  return ref ? sourceOf(ref) : null;
}

/** How long a recording waits for the panel's account answer before going ahead without it. */
export const ACCOUNT_WAIT_MS = 3000;

async function accountLimit(): Promise<AccountLimit | null> {
  if (!line || line.kind !== 'xc') return null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const info = await Promise.race([
      fetchAccountInfo(line.session),
      new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error('the panel did not answer')), ACCOUNT_WAIT_MS);
      }),
    ]);
    return { maxConnections: info.maxConnections ?? null, activeCons: info.activeCons };
  } catch {
    // The panel does not answer (in time): the stream itself will tell.
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/** The stream's address for a source of the current line, or the reason there is none. */
export async function resolveSource(source: string): Promise<{ url: string } | { reason: string }> {
  const ref = parseSource(source);
  if (!ref || !line || ref.line !== shortHash(lineKey(line))) return { reason: 'line' };
  // The recorder copies a panel's plain stream rather than its HLS playlist, as mpv plays it.
  if (line.kind === 'xc') return ref.kind === 's' ? { url: xtreamRewrite(liveUrl(line.session, ref.id)) } : { reason: 'line' };
  const channels = await loadM3uChannels(line.url);
  const ch = channels.channels.find((c) => c.id === ref.id);
  return ch ? { url: ch.url } : { reason: 'line' };
}

// ---- actions --------------------------------------------------------------------------------

export interface RecordNow {
  url: string;
  channel: string;
  title: string;
  end: number | null;
  source: string;
}

export type RecordNowResult = { recording: Recording; decision: StreamDecision } | { refused: string };

/** How long a provider is given to see a released stream's connection closed. */
export const RELEASE_SETTLE_MS = 500;

/**
 * Starts recording the channel the player shows, within the account's connection limit. With a
 * single connection the player lets its stream go first (`release`), so the recorder never opens a
 * second one.
 */
export async function recordNow(what: RecordNow, release?: () => void): Promise<RecordNowResult> {
  const rec = recorder();
  if (!rec) return { refused: 'no_recorder' };
  const decision = streamDecision(await accountLimit(), playerHolds);
  if (decision === 'refused') {
    showToast(t('rec_failed', { title: what.channel, why: reasonText('connections') }), 'error');
    return { refused: 'connections' };
  }
  if (decision === 'watch-recording' && release) {
    release();
    await settle();
  }
  try {
    const recording = await rec.call('rec_start', { ...what, url: xtreamRewrite(what.url) });
    upsert(recording);
    showToast(t('rec_started', { file: recording.file ?? recording.title }), 'info');
    if (decision === 'watch-recording') showToast(t('rec_one_stream'), 'info');
    return { recording, decision };
  } catch (err) {
    const reason = failureReason(err);
    showToast(t('rec_failed', { title: what.channel, why: reasonText(reason) }), 'error');
    return { refused: reason };
  }
}

async function act<T>(run: (rec: Recorder) => Promise<T>): Promise<T | null> {
  const rec = recorder();
  if (!rec) return null;
  try {
    return await run(rec);
  } catch (err) {
    showToast(reasonText(failureReason(err)), 'error');
    return null;
  } finally {
    void refreshRecordings().catch(() => {});
  }
}

export function stopRecording(id: string): Promise<Recording | null> {
  return act((rec) => rec.call('rec_stop', { id }));
}

export interface ScheduleProgramme {
  source: string;
  channel: string;
  programme: EpgEntry;
  margins?: Margins;
}

/** Schedules one programme of the guide; the same programme asked for again moves, not doubles. */
export function scheduleProgramme(p: ScheduleProgramme): Promise<Recording | null> {
  const { start, end } = programmeWindow(p.programme, p.margins ?? recordingMargins());
  const title = p.programme.title || p.channel;
  return act(async (rec) => {
    const r = await rec.call('rec_schedule', {
      channel: p.channel,
      title,
      start,
      end,
      source: p.source,
      key: wantedKey(p.source, title, p.programme.start),
    });
    showToast(t('rec_scheduled', { title }), 'success');
    return r;
  });
}

/** The scheduled item for a programme of the guide, if it was asked for. */
export function scheduledFor(source: string, programme: EpgEntry): Recording | undefined {
  return list?.items.find(
    (r) =>
      r.source === source &&
      (r.state === 'scheduled' || r.state === 'recording') &&
      r.title.trim().toLocaleLowerCase() === (programme.title || r.channel).trim().toLocaleLowerCase() &&
      covers(r, programme),
  );
}

export function cancelScheduled(id: string): Promise<null> {
  return act(async (rec) => {
    await rec.call('rec_cancel', { id });
    showToast(t('rec_cancelled'), 'info');
    return null;
  });
}

export function deleteRecording(id: string): Promise<null> {
  return act(async (rec) => {
    await rec.call('rec_delete', { id });
    showToast(t('rec_deleted'), 'info');
    return null;
  });
}

// ---- the host's events ----------------------------------------------------------------------

function isRecording(v: unknown): v is Recording {
  if (!v || typeof v !== 'object') return false;
  const r = v as Record<string, unknown>;
  return typeof r.id === 'string' && typeof r.state === 'string' && typeof r.title === 'string';
}

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, RELEASE_SETTLE_MS));

/**
 * Answers a due recording: the address for its source when the account allows one more stream.
 * When the player holds the only one, the user chooses: the player gives its stream to the
 * recording and shows it from the file, or keeps its channel and the recording is refused.
 */
export async function answerDue(rec: Recorder, id: string, source: string): Promise<void> {
  let url: string | null = null;
  let reason: string | undefined;
  let handedOver: StreamHolder | null = null;
  try {
    const got = await resolveSource(source);
    if ('reason' in got) reason = got.reason;
    else {
      const decision = streamDecision(await accountLimit(), playerHolds);
      const due = list?.items.find((r) => r.id === id);
      const asked = holder;
      if (decision === 'allowed') url = got.url;
      else if (decision === 'watch-recording' && asked && due && (await asked.askDue(due))) {
        handedOver = asked;
        await settle();
        url = got.url;
      } else reason = 'connections';
    }
  } catch {
    reason = 'line';
  }
  try {
    const answer = await rec.call('rec_begin', reason === undefined ? { id, url } : { id, url: null, reason });
    upsert(answer);
    if (handedOver) {
      if (answer.state === 'recording') handedOver.follow(answer);
      else handedOver.resume();
    }
  } catch {
    handedOver?.resume();
    void refreshRecordings().catch(() => {});
  }
}

/** Starts following the host's recordings; the answer stops it. */
export function startRecordingService(): () => void {
  const rec = recorder();
  if (!rec) return () => {};
  const offChanged = rec.onChanged((payload) => {
    if (!isRecording(payload)) return;
    const before = list?.items.find((i) => i.id === payload.id);
    upsert(payload);
    toastFor(before, payload);
    if (!list) void refreshRecordings().catch(() => {});
  });
  const offDue = rec.onDue((payload) => {
    const due = payload as { id?: unknown; source?: unknown } | null;
    if (!due || typeof due.id !== 'string' || typeof due.source !== 'string') return;
    void answerDue(rec, due.id, due.source);
  });
  void refreshRecordings().catch(() => {});
  return () => {
    offChanged();
    offDue();
  };
}

// ---- margins ----------------------------------------------------------------------------------

export const MARGINS_KEY = 'inregistrari_margini';
export const BEFORE_CHOICES = [0, 1, 2, 5, 10] as const;
export const AFTER_CHOICES = [0, 2, 5, 10, 15, 30] as const;

export function readMargins(raw: unknown): Margins {
  const o = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const pick = (v: unknown, choices: readonly number[], fallback: number) => (typeof v === 'number' && choices.includes(v) ? v : fallback);
  return { before: pick(o.before, BEFORE_CHOICES, DEFAULT_MARGINS.before), after: pick(o.after, AFTER_CHOICES, DEFAULT_MARGINS.after) };
}

const margins = persistedStore<Margins>(MARGINS_KEY, (text) => readMargins(parseJsonText(text)));

/** The margins the user chose around a recorded programme. */
export function recordingMargins(): Margins {
  return margins.get();
}

export function setRecordingMargins(next: Margins): void {
  margins.set(readMargins(next));
}

export function useRecordingMargins(): Margins {
  return useSyncExternalStore(margins.subscribe, margins.get);
}

/** Changes the recordings folder ('' for the default); answers the folder in force, or null. */
export async function setRecordingsFolder(path: string): Promise<string | null> {
  const got = await act((rec) => rec.call('rec_set_folder', { path: path.trim() }));
  if (!got) return null;
  publish(got);
  showToast(t('rec_folder_set', { folder: got.folder }), 'success');
  return got.folder;
}

// ---- series rules ---------------------------------------------------------------------------

/** Every programme with this title on this channel is recorded. */
export interface SeriesRule {
  source: string;
  channel: string;
  title: string;
}

export const SERIES_KEY = 'inregistrari_serii';

export function readSeriesRules(raw: unknown): SeriesRule[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(
    (r): r is SeriesRule =>
      !!r && typeof r === 'object' && typeof r.source === 'string' && typeof r.title === 'string' && typeof r.channel === 'string',
  );
}

const series = persistedStore<readonly SeriesRule[]>(SERIES_KEY, (text) => readSeriesRules(parseJsonText(text)));

const sameRule = (r: SeriesRule, source: string, title: string) =>
  r.source === source && r.title.trim().toLocaleLowerCase() === title.trim().toLocaleLowerCase();

export function seriesRuleFor(source: string, title: string): SeriesRule | undefined {
  return series.get().find((r) => sameRule(r, source, title));
}

/** Records every programme with this title on the channel from now on, those in `programmes` at once. */
export async function addSeriesRule(rule: SeriesRule, programmes: readonly EpgEntry[]): Promise<void> {
  if (!seriesRuleFor(rule.source, rule.title)) series.set([...series.get(), rule]);
  showToast(t('rec_series_set', { title: rule.title, channel: rule.channel }), 'success');
  await followGuide(rule.source, rule.channel, programmes);
}

/** Ends a series rule and cancels its programmes not yet started. */
export async function removeSeriesRule(source: string, title: string): Promise<void> {
  series.set(series.get().filter((r) => !sameRule(r, source, title)));
  const rec = recorder();
  if (!rec) return;
  const planned = (list?.items ?? []).filter(
    (r) => r.source === source && r.state === 'scheduled' && sameRule({ source, title: r.title, channel: '' }, source, title),
  );
  for (const r of planned) await rec.call('rec_cancel', { id: r.id }).catch(() => null);
  showToast(t('rec_cancelled'), 'info');
  void refreshRecordings().catch(() => {});
}

/**
 * One channel's programmes as a guide just read them: the series rules' programmes are scheduled,
 * and scheduled programmes the guide moved follow their new slot. Quiet: nothing the user did.
 */
export async function followGuide(source: string | null, channel: string, programmes: readonly EpgEntry[]): Promise<void> {
  const rec = recorder();
  if (!rec || !source || programmes.length === 0) return;
  const titles = series
    .get()
    .filter((r) => r.source === source)
    .map((r) => r.title);
  const scheduled = (list?.items ?? []).filter((r) => r.source === source && r.state === 'scheduled');
  const m = recordingMargins();
  const plan = planFromGuide(titles, scheduled, programmes, Date.now(), m);
  if (plan.schedule.length === 0 && plan.move.length === 0) return;
  for (const p of plan.schedule) {
    const w = programmeWindow(p, m);
    const title = p.title || channel;
    await rec
      .call('rec_schedule', { channel, title, start: w.start, end: w.end, source, key: wantedKey(source, title, p.start) })
      .catch(() => null);
  }
  for (const { item, programme } of plan.move) {
    const w = programmeWindow(programme, m);
    await rec.call('rec_schedule', { channel, title: item.title, start: w.start, end: w.end, source, key: item.key }).catch(() => null);
  }
  await refreshRecordings().catch(() => null);
}

/**
 * A plain list's drawn channels as its XMLTV guides now have them: each channel's programmes are
 * followed once as read (the guide keeps one list per channel until it reads the channel again).
 */
export function followListGuide(
  key: string,
  channels: readonly { id: string; label: string }[],
  followed: WeakSet<readonly EpgEntry[]>,
): void {
  for (const ch of channels) {
    const entries = listGuideEntries(key, ch.id);
    if (!entries || entries.length === 0 || followed.has(entries)) continue;
    followed.add(entries);
    void followGuide(guideSource(ch.id), ch.label, entries);
  }
}

export { sourceOf };
