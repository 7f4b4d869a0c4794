// Every key event becomes one action string, whatever keyboard or remote produced it. Television
// remotes report their buttons mostly through numeric key codes, keyboards through key names, so
// the key-name table is consulted first and the numeric table last.

export type KeyAction =
  | 'left'
  | 'up'
  | 'right'
  | 'down'
  | 'enter'
  | 'back'
  | 'exit'
  | 'play'
  | 'pause'
  | 'playpause'
  | 'stop'
  | 'rewind'
  | 'forward'
  | 'channelup'
  | 'channeldown'
  | 'red'
  | 'green'
  | 'yellow'
  | 'blue'
  | 'info'
  | 'menu'
  | 'unknown';

export type Direction = 'left' | 'up' | 'right' | 'down';

const BY_NAME: Record<string, KeyAction> = {
  ArrowLeft: 'left',
  ArrowUp: 'up',
  ArrowRight: 'right',
  ArrowDown: 'down',
  Enter: 'enter',
  Backspace: 'back',
  Escape: 'exit',
  MediaPlay: 'play',
  MediaPause: 'pause',
  MediaPlayPause: 'playpause',
  MediaStop: 'stop',
  MediaRewind: 'rewind',
  MediaFastForward: 'forward',
  ' ': 'playpause',
};

const BY_LETTER: Record<string, KeyAction> = {
  ContextMenu: 'menu',
  o: 'menu',
  O: 'menu',
  i: 'info',
  I: 'info',
  // R is the keyboard's red key (record in the player).
  r: 'red',
  R: 'red',
};

const BY_CODE: Record<number, KeyAction> = {
  37: 'left',
  38: 'up',
  39: 'right',
  40: 'down',
  13: 'enter',
  8: 'back',
  10009: 'back',
  461: 'back',
  27: 'exit',
  415: 'play',
  19: 'pause',
  10252: 'playpause',
  413: 'stop',
  412: 'rewind',
  417: 'forward',
  427: 'channelup',
  33: 'channelup',
  428: 'channeldown',
  34: 'channeldown',
  403: 'red',
  404: 'green',
  405: 'yellow',
  406: 'blue',
  457: 'info',
  10133: 'menu',
  10135: 'menu',
};

/** True for elements where typed characters belong to the element itself. */
export function isTextEntry(el: unknown): boolean {
  if (!el || typeof el !== 'object' || !('tagName' in el)) return false;
  const e = el as HTMLElement;
  const tag = e.tagName;
  if (tag === 'TEXTAREA') return true;
  if (tag === 'INPUT') {
    const type = ((e as HTMLInputElement).type || 'text').toLowerCase();
    return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image'].includes(type);
  }
  return e.isContentEditable === true || e.getAttribute?.('contenteditable') === 'true';
}

export interface KeyLike {
  key?: string;
  keyCode?: number;
  which?: number;
  target?: EventTarget | null;
}

export function keyAction(e: KeyLike): KeyAction {
  const key = e.key ?? '';
  const named = Object.prototype.hasOwnProperty.call(BY_NAME, key) ? BY_NAME[key] : undefined;
  if (named) return named;
  const letter = Object.prototype.hasOwnProperty.call(BY_LETTER, key) ? BY_LETTER[key] : undefined;
  if (letter && (key === 'ContextMenu' || !isTextEntry(e.target))) return letter;
  const code = e.keyCode || e.which || 0;
  const byCode = Object.prototype.hasOwnProperty.call(BY_CODE, code) ? BY_CODE[code] : undefined;
  return byCode ?? 'unknown';
}

export function isDirection(a: KeyAction): a is Direction {
  return a === 'left' || a === 'up' || a === 'right' || a === 'down';
}
