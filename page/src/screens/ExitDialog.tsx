import { useLocalisation } from '../i18n';
import { host } from '../platform/hostPort';
import { ConfirmDialog } from './ConfirmDialog';

const IDS = { title: 'exit-title', no: 'exit_no', yes: 'exit_yes' };

/**
 * The exit confirmation. The screen that shows it owns Back and toggles it open and closed; while
 * open it traps focus, starting on "No" so that a second stray Back or Enter never quits.
 */
export function ExitDialog({ onClose }: { onClose: () => void }) {
  const { t } = useLocalisation();
  return (
    <ConfirmDialog
      ids={IDS}
      title={t('exit_title')}
      noLabel={t('exit_no')}
      yesLabel={t('exit_yes')}
      onNo={onClose}
      onYes={() => host().exit()}
    />
  );
}
