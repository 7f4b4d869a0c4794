// The recordings' settings, where the host records: how early a scheduled programme starts being
// recorded and how late it stops, and the folder the files go to.

import { useEffect, useState, type KeyboardEvent } from 'react';
import { nextInCycle } from './model';
import { useLocalisation } from '../../i18n';
import {
  AFTER_CHOICES,
  BEFORE_CHOICES,
  refreshRecordings,
  setRecordingMargins,
  setRecordingsFolder,
  useRecordingMargins,
  useRecordings,
} from '../recordings/service';
import { ActionRow, Heading, Hint, InfoRow } from './rows';

export function RecordingsSection() {
  const { t } = useLocalisation();
  const margins = useRecordingMargins();
  const list = useRecordings();
  const [text, setText] = useState('');
  useEffect(() => {
    void refreshRecordings().catch(() => {});
  }, []);

  const chooseFolder = () => {
    const path = text.trim();
    if (path === '') return;
    void setRecordingsFolder(path).then((folder) => folder !== null && setText(''));
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    chooseFolder();
  };
  return (
    <>
      <Heading>{t('tile_recordings')}</Heading>
      <ActionRow
        id="st-rec-before"
        label={t('rec_margin_before')}
        value={t('rec_minutes', { n: margins.before })}
        onChoose={() =>
          setRecordingMargins({ ...margins, before: nextInCycle(BEFORE_CHOICES, margins.before as (typeof BEFORE_CHOICES)[number]) })
        }
      />
      <ActionRow
        id="st-rec-after"
        label={t('rec_margin_after')}
        value={t('rec_minutes', { n: margins.after })}
        onChoose={() =>
          setRecordingMargins({ ...margins, after: nextInCycle(AFTER_CHOICES, margins.after as (typeof AFTER_CHOICES)[number]) })
        }
      />
      <InfoRow focusable id="st-rec-folder" field="rec-folder" label={t('rec_folder')} value={list?.folder ?? '…'} />
      <label className="st-row st-guide-add">
        <input
          className="st-guide-add__input"
          type="text"
          data-sn=""
          data-sn-id="st-rec-folder-input"
          tabIndex={0}
          value={text}
          placeholder={t('rec_folder_hint')}
          aria-label={t('rec_folder_hint')}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKey}
        />
      </label>
      <ActionRow id="st-rec-folder-default" label={t('rec_folder_default')} value="›" onChoose={() => void setRecordingsFolder('')} />
      <Hint>{t('rec_hint')}</Hint>
    </>
  );
}
