import { useEffect, useRef, useState } from 'react';
import { lineKey, type Line } from '../../core/device';
import { isAdultName, verifyParentalPin } from '../../core/parental';
import { hiddenGroups, showAllGroups, toggleGroupHidden, useHiddenGroupsVersion } from '../../core/store';
import { cachedCatalogue, type XtreamSession } from '../../core/xtream';
import { t as translateNow, useLocalisation } from '../../i18n';
import { restoreFocus } from '../../nav';
import { PinDialog } from '../pin';
import { Spinner } from '../Spinner';
import { showToast } from '../toasts';
import { useBackHandler } from '../useBackHandler';
import { groupChoice, groupEntries, hiddenNeedsPin, showAllGate, type GroupEntry } from './model';
import { ActionRow, Heading, Hint } from './rows';
import { useDialogTrap } from '../useDialogTrap';

type Load = { status: 'loading' } | { status: 'error'; message: string } | { status: 'ready'; groups: GroupEntry[] };

/** A PIN asked for: to show every group ("tot") or one group ("una"). */
type PinRequest = null | { kind: 'tot' } | { kind: 'una'; id: string };

const refocusSoon = () => setTimeout(restoreFocus, 60);

function errorMessage(err: unknown): string {
  const m = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  return m.trim() || 'failed';
}

/** The live groups of the chosen Xtream line, each of which can be hidden from every list. */
export function GroupsSection({ line }: { line: Line | null }) {
  const { t } = useLocalisation();
  return (
    <>
      <Heading>{t('settings_groups')}</Heading>
      <Hint>{t('groups_hint')}</Hint>
      {line?.kind === 'xc' ? <PanelGroups session={line.session} lineKey={lineKey(line)} /> : <Hint>{t('groups_xc_only')}</Hint>}
    </>
  );
}

function PanelGroups({ session, lineKey: key }: { session: XtreamSession; lineKey: string }) {
  const { t } = useLocalisation();
  useHiddenGroupsVersion();
  const [load, setLoad] = useState<Load>({ status: 'loading' });
  const [pin, setPin] = useState<PinRequest>(null);
  const [confirming, setConfirming] = useState(false);

  useEffect(() => {
    let current = true;
    setLoad({ status: 'loading' });
    cachedCatalogue.liveCategories(session).then(
      (raw) => {
        if (current) setLoad({ status: 'ready', groups: groupEntries(raw) });
      },
      (err: unknown) => {
        if (current) setLoad({ status: 'error', message: errorMessage(err) });
      },
    );
    return () => {
      current = false;
    };
    // The session object is rebuilt with every device state; the account it names is what counts.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the account’s fields, not the session object, decide a reload (see above)
  }, [key, session.password, session.token]);

  const hidden = hiddenGroups(key);
  // Until the panel's list is known every hidden group counts as one that may be adult.
  const groups = load.status === 'ready' ? load.groups : [];
  const guarded = hiddenNeedsPin(hidden, groups);

  const showAll = () => {
    showAllGroups(key);
    showToast(translateNow('groups_show_all'), 'success');
  };

  const chooseShowAll = () => {
    if (showAllGate(hiddenGroups(key), groups) === 'pin') setPin({ kind: 'tot' });
    else setConfirming(true);
  };

  const chooseGroup = (g: GroupEntry) => {
    const isHidden = hiddenGroups(key).includes(g.id);
    if (groupChoice(isHidden, g) === 'pin') setPin({ kind: 'una', id: g.id });
    else toggleGroupHidden(key, g.id);
  };

  const closePin = () => {
    setPin(null);
    refocusSoon();
  };

  const pinPassed = () => {
    const request = pin;
    closePin();
    if (request?.kind === 'tot') {
      showAll();
    } else if (request?.kind === 'una') {
      if (hiddenGroups(key).includes(request.id)) toggleGroupHidden(key, request.id);
      showToast(translateNow('groups_visible'), 'success');
    }
  };

  return (
    <>
      {load.status === 'loading' ? (
        <div className="st-loading">
          <Spinner />
        </div>
      ) : null}
      {load.status === 'error' ? (
        <p className="st-error" role="alert">
          {load.message}
        </p>
      ) : null}
      {load.status !== 'loading' && hidden.length > 0 ? (
        <ActionRow
          id="st-groups-all"
          label={t('groups_show_all')}
          value={(guarded ? '🔒 ' : '') + hidden.length}
          onChoose={chooseShowAll}
        />
      ) : null}
      {groups.map((g) => {
        const isHidden = hidden.includes(g.id);
        return (
          <ActionRow
            key={g.id}
            id={`st-grp-${g.id}`}
            label={(isHidden && isAdultName(g.label) ? '🔒 ' : '') + g.label}
            value={t(isHidden ? 'groups_hidden' : 'groups_visible')}
            danger={isHidden}
            onChoose={() => chooseGroup(g)}
          />
        );
      })}
      {pin ? (
        <PinDialog key={pin.kind} title={t('groups_unhide_pin')} verify={verifyParentalPin} onSuccess={pinPassed} onCancel={closePin} />
      ) : null}
      {confirming ? (
        <ShowAllConfirm
          count={hidden.length}
          onAnswer={(yes) => {
            setConfirming(false);
            refocusSoon();
            if (yes) showAll();
          }}
        />
      ) : null}
    </>
  );
}

/** "Show all hidden groups again?" with "no" first; Back answers no. */
function ShowAllConfirm({ count, onAnswer }: { count: number; onAnswer(yes: boolean): void }) {
  const { t } = useLocalisation();
  const layer = useRef<HTMLDivElement>(null);
  const answer = useRef(onAnswer);
  answer.current = onAnswer;
  useBackHandler(() => {
    answer.current(false);
    return true;
  });
  useDialogTrap(layer);
  return (
    <div className="overlay" ref={layer} data-confirm="groups">
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby="groups-confirm-title">
        <h2 className="dialog__title" id="groups-confirm-title">
          {t('groups_show_all_q', { n: count })}
        </h2>
        <div className="dialog__actions">
          <button className="btn" data-sn="" data-sn-autofocus="" data-sn-id="groups-no" tabIndex={0} onClick={() => onAnswer(false)}>
            {t('exit_no')}
          </button>
          <button className="btn" data-sn="" data-sn-id="groups-yes" tabIndex={0} onClick={() => onAnswer(true)}>
            {t('groups_show_all')}
          </button>
        </div>
      </div>
    </div>
  );
}
