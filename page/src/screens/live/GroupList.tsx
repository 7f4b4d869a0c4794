import { memo } from 'react';
import { isAdultName } from '../../core/parental';
import { useLocalisation } from '../../i18n';
import { isSpecialGroup, type LiveGroup } from './model';

export interface GroupListProps {
  groups: readonly LiveGroup[];
  selectedId: string;
  /** Parental control is on: adult groups carry the lock mark, unlocked or not. */
  parentalOn: boolean;
  onChoose(group: LiveGroup): void;
}

/** The left column's list panel "grupe": one row per group with its marker bar and count. */
export const GroupList = memo(function GroupList({ groups, selectedId, parentalOn, onChoose }: GroupListProps) {
  const { t } = useLocalisation();
  return (
    <div className="lv-list lv-groups" role="listbox" aria-label={t('a11y_categories')} data-sn-panou="grupe">
      {groups.map((g) => {
        const selected = g.id === selectedId;
        const adult = parentalOn && !isSpecialGroup(g.id) && isAdultName(g.name);
        const label = g.label === '' ? '—' : g.label;
        let a11y = label + ', ' + t('a11y_n_channels', { n: g.count });
        if (adult) a11y += ', ' + t('a11y_locked');
        return (
          <div
            key={g.id}
            role="option"
            className={selected ? 'lv-group is-selected' : 'lv-group'}
            data-sn=""
            tabIndex={0}
            data-sn-id={'grp-' + g.id}
            data-group={g.id}
            aria-selected={selected ? 'true' : 'false'}
            aria-label={a11y}
            {...(selected ? { 'data-sn-autofocus': '' } : {})}
            onClick={() => onChoose(g)}
          >
            <span className="lv-group__bar" aria-hidden="true" />
            <span className="lv-group__label">{adult ? '🔒 ' + label : label}</span>
            <span className="lv-group__count mono">{g.count}</span>
          </div>
        );
      })}
    </div>
  );
});
