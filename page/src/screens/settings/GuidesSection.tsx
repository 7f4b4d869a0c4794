// The TV guides of the chosen plain list: the list's own and those added here, each with what its
// last reading gave (programmes, channels matched, when) or why it failed. Added addresses are kept
// per line; removing one is immediate.
import { useState, type KeyboardEvent } from 'react';
import { lineKey, type Line } from '../../core/device';
import { formatClock } from '../../core/epg';
import type { GuideSourceStatus } from '../../core/guide';
import { isSafeRemoteUrl } from '../../core/net';
import { addUserGuideUrl, removeUserGuideUrl, useUserGuideUrls } from '../../core/store';
import { t as translateNow, useLocalisation } from '../../i18n';
import { GuideStatus, sizeText, sourceName } from '../live/GuideStatus';
import { guideSourcesOf, useListGuide } from '../live/useListGuide';
import { useLiveList } from '../live/useLiveList';
import { showToast } from '../toasts';
import { ActionRow, Heading, Hint, InfoRow } from './rows';

type Translate = typeof translateNow;

/** What a source's row says: its reading in progress, its error, or its counts. */
export function sourceText(s: GuideSourceStatus, t: Translate): string {
  if (s.state === 'loading') return t('guide_state_loading', { size: s.bytes > 0 ? sizeText(s.bytes) : '' }).trim();
  const stats =
    s.updatedAt !== undefined && s.state === 'ready'
      ? t('guide_stats', { programmes: s.programmes, matched: s.matched, time: formatClock(s.updatedAt / 1000) })
      : '';
  if (s.error === undefined) return stats;
  return stats === '' ? s.error : stats + ' · ' + s.error;
}

export function GuidesSection({ line }: { line: Line | null }) {
  const { t } = useLocalisation();
  return (
    <>
      <Heading>{t('guide_section')}</Heading>
      {line?.kind === 'm3u' ? <ListGuides line={line} /> : <Hint>{t('guide_xtream_note')}</Hint>}
    </>
  );
}

function ListGuides({ line }: { line: Extract<Line, { kind: 'm3u' }> }) {
  const { t } = useLocalisation();
  const key = lineKey(line);
  const { load } = useLiveList(line);
  const list = load.status === 'ready' ? load.list : null;
  const view = useListGuide(line, key, list);
  const added = useUserGuideUrls(key);
  const [text, setText] = useState('');

  const add = () => {
    const url = text.trim();
    if (url === '') return;
    if (!isSafeRemoteUrl(url)) {
      showToast(translateNow('guide_bad_url'), 'error');
      return;
    }
    addUserGuideUrl(key, url);
    setText('');
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    add();
  };

  // Before the list is read, its own addresses are not known: the added ones are listed meanwhile.
  const sources: readonly GuideSourceStatus[] =
    view?.sources ??
    guideSourcesOf(undefined, added).map((s) => ({ ...s, state: 'loading', bytes: 0, programmes: 0, guideChannels: 0, matched: 0 }));
  return (
    <>
      {list && view ? <Hint status>{t('guide_matched_total', { matched: view.matched, total: list.channels.length })}</Hint> : null}
      {sources.length === 0 && list ? <Hint>{t('guide_none')}</Hint> : null}
      {sources.map((s, i) => (
        <div key={s.url} className="st-guide" data-guide-url={s.url} data-guide-state={s.state}>
          <InfoRow
            focusable
            id={'st-guide-' + i}
            field="guide"
            label={sourceName(s.url)}
            value={(s.added ? t('guide_added') : t('guide_from_list')) + ' · ' + sourceText(s, t)}
            danger={s.state === 'error'}
          />
          {s.added ? (
            <ActionRow id={'st-guide-rm-' + i} label={t('guide_remove')} value="›" onChoose={() => removeUserGuideUrl(key, s.url)} />
          ) : null}
        </div>
      ))}
      <label className="st-row st-guide-add">
        <input
          className="st-guide-add__input"
          type="url"
          data-sn=""
          data-sn-id="st-guide-url"
          tabIndex={0}
          value={text}
          placeholder={t('guide_add_hint')}
          aria-label={t('guide_add_hint')}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKey}
        />
      </label>
      <ActionRow id="st-guide-add" label={t('guide_add')} value="+" onChoose={add} />
      <GuideStatus view={view} />
    </>
  );
}
