import { keyAction, type KeyAction } from './keys';

describe('keyAction', () => {
  const input = document.createElement('input');
  const div = document.createElement('div');
  const cases: [string, { key?: string; keyCode?: number; target?: Element }, KeyAction][] = [
    ['arrow names', { key: 'ArrowUp', keyCode: 0 }, 'up'],
    ['Escape is exit, not back', { key: 'Escape' }, 'exit'],
    ['Backspace is back', { key: 'Backspace' }, 'back'],
    ['space toggles play', { key: ' ' }, 'playpause'],
    ['Samsung Return by code', { key: 'XF86Back', keyCode: 10009 }, 'back'],
    ['LG Back by code', { key: 'GoBack', keyCode: 461 }, 'back'],
    ['PageDown is channel down', { key: 'PageDown', keyCode: 34 }, 'channeldown'],
    ['colour keys by code', { keyCode: 404 }, 'green'],
    ['letter i outside a field', { key: 'i', keyCode: 73, target: div }, 'info'],
    ['letter O outside a field', { key: 'O', keyCode: 79, target: div }, 'menu'],
    ['letter i typed into a field stays a letter', { key: 'i', keyCode: 73, target: input }, 'unknown'],
    ['ContextMenu applies even in a field', { key: 'ContextMenu', keyCode: 93, target: input }, 'menu'],
    ['digits are left to the player', { key: '5', keyCode: 53 }, 'unknown'],
    ['key name wins over a conflicting code', { key: 'Enter', keyCode: 8 }, 'enter'],
  ];
  it.each(cases)('maps %s', (_name, ev, action) => {
    expect(keyAction(ev)).toBe(action);
  });
});
