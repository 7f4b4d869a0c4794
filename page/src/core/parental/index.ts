// Parental control: the stored setting with its PIN, the adult-name classifier, the temporary
// unlocks and the lock test the browsing screens apply.

export { isAdultName } from './classifier';
export { PARENTAL_KEY, hashPin, readParentalRecord, type ParentalRecord } from './record';
export {
  defaultParentalPin,
  initParental,
  parentalState,
  onParentalChange,
  setParentalEnabled,
  setParentalPin,
  verifyParentalPin,
  type ParentalSnapshot,
} from './state';
export { unlockCategory, unlockVersion, onUnlockChange, isUnlocked } from './unlocks';
export { isLocked, filterContinueWatching, type CategorisedEntry } from './lock';
export { useParental, useUnlockVersion } from './hooks';
