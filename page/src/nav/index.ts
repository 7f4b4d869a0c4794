// Remote-key focus navigation: the one module every screen uses for arrows, Enter and Back.

export * from './attrs';
export { keyAction, isTextEntry, type KeyAction, type Direction } from './keys';
export { registerBackHandler, pushFocusTrap, dispatchBack } from './traps';
export { restoreFocus } from './restore';
export { installNavigator } from './listeners';
export { candidates } from './dom';
export { moveTarget, panelEntryTarget } from './move';
export { resetNavState } from './state';
