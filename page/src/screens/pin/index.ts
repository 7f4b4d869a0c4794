// The PIN prompt: keypad, dialog with its back-off, and the locked-group flow of the browsing screens.

export { PinDialog, pinWaitSeconds, type PinDialogProps } from './PinDialog';
export { PinPad, PIN_LENGTH, type PinPadProps } from './PinPad';
export { useLockedGroupPrompt, type LockedGroupPrompt } from './useLockedGroupPrompt';
