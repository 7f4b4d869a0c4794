import { useCallback, useMemo, useState, type ReactElement } from 'react';
import { isLocked, unlockCategory, verifyParentalPin } from '../../core/parental';
import { useLocalisation } from '../../i18n';
import { PinDialog } from './PinDialog';

/*
 * The common flow for opening a group that may be locked, shared by every browsing screen.
 *
 *   const prompt = useLockedGroupPrompt();
 *   ...
 *   onClick={() => prompt.ask(group.name, group.id, () => selectGroup(group.id))}
 *   ...
 *   {prompt.dialog}
 *
 * `ask(groupName, groupId, onOpen)`: when the group is not locked (`isLocked(groupName, groupId)`
 * is false) `onOpen` runs at once. Otherwise the PIN dialog titled "enter_pin" opens with
 * `verifyParentalPin`; after a correct PIN the group's id is unlocked until the page restarts and
 * `onOpen` runs; on cancel (Back or "✕") nothing changes. A second `ask` while the dialog is open
 * is ignored.
 *
 * `dialog` is the dialog element while a question is open, else null; render it anywhere in the
 * screen (it covers the window). `open` tells whether it is shown, for screens that pause other
 * work meanwhile.
 */

export interface LockedGroupPrompt {
  ask(groupName: string | null | undefined, groupId: string | number, onOpen: () => void): void;
  dialog: ReactElement | null;
  open: boolean;
}

interface Pending {
  groupId: string | number;
  onOpen: () => void;
}

export function useLockedGroupPrompt(): LockedGroupPrompt {
  const { t } = useLocalisation();
  const [pending, setPending] = useState<Pending | null>(null);

  const ask = useCallback((groupName: string | null | undefined, groupId: string | number, onOpen: () => void) => {
    if (!isLocked(groupName, groupId)) {
      onOpen();
      return;
    }
    setPending((current) => current ?? { groupId, onOpen });
  }, []);

  const dialog = useMemo(() => {
    if (!pending) return null;
    return (
      <PinDialog
        title={t('enter_pin')}
        verify={verifyParentalPin}
        onSuccess={() => {
          setPending(null);
          unlockCategory(pending.groupId);
          pending.onOpen();
        }}
        onCancel={() => setPending(null)}
      />
    );
  }, [pending, t]);

  return { ask, dialog, open: pending !== null };
}
