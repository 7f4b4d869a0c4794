// The attribute vocabulary shared by every screen and the focus navigator. Screens write these on
// their elements; the navigator only ever looks at elements that carry them.

export const SN = 'data-sn';
export const SN_AUTOFOCUS = 'data-sn-autofocus';
export const SN_OFF = 'data-sn-off';
export const SN_ID = 'data-sn-id';
export const SN_PANEL = 'data-sn-panou';
export const SN_UP = 'data-sn-sus';
export const SN_DOWN = 'data-sn-jos';
export const SN_NO_FALLBACK = 'data-sn-fara-rezerva';
export const SN_LONG = 'data-sn-lung';
export const SN_OWN_LR = 'data-sn-propriu';
export const SN_CHANNEL_ROW = 'data-ch';
export const SN_GLOW = 'data-glow';

/** Bubbling event sent to a `data-sn-lung` element when Enter is held. */
export const LONG_PRESS_EVENT = 'sn-lung';

export const SN_SELECTOR = `[${SN}]`;
