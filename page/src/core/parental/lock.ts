import { isAdultName } from './classifier';
import { parentalState } from './state';
import { isUnlocked } from './unlocks';

// The lock test every browsing screen applies to groups, and the same rule for the
// continue-watching row.

/**
 * True when parental control is on, the group is adult by its name and it was not unlocked since
 * the page started. Screens pass the group's display name, or nothing when no name is known (the
 * id is then classified instead).
 */
export function isLocked(categoryName: string | null | undefined, categoryId: string | number): boolean {
  if (!parentalState().enabled) return false;
  const name = categoryName ? categoryName : String(categoryId);
  return isAdultName(name) && !isUnlocked(categoryId);
}

/** The fields of a continue-watching entry the rule looks at. */
export interface CategorisedEntry {
  name: string;
  catId?: string | number;
  catName?: string;
}

/**
 * Leaves out entries of locked groups; an entry that records no group is left out when parental
 * control is on and its own title is adult.
 */
export function filterContinueWatching<T extends CategorisedEntry>(entries: readonly T[]): T[] {
  const enabled = parentalState().enabled;
  return entries.filter((e) => {
    const hasCategory = e.catId !== undefined && e.catId !== null && String(e.catId) !== '';
    if (hasCategory) return !isLocked(e.catName, e.catId as string | number);
    return !(enabled && isAdultName(e.name));
  });
}
