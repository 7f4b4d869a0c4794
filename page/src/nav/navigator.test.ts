import { LONG_PRESS_EVENT } from './attrs';
import { installNavigator } from './listeners';
import { restoreFocus } from './restore';
import { resetNavState } from './state';
import { pushFocusTrap, registerBackHandler } from './traps';

// A 1920-wide layout built from buttons whose boxes are fixed, since jsdom lays nothing out.
type Attrs = Record<string, string>;

function place(el: HTMLElement, x: number, y: number, w: number, h: number): void {
  el.getBoundingClientRect = () => ({ left: x, top: y, right: x + w, bottom: y + h, width: w, height: h, x, y, toJSON() {} }) as DOMRect;
}

function item(id: string, x: number, y: number, attrs: Attrs = {}, w = 200, h = 80): HTMLElement {
  const el = document.createElement('button');
  el.setAttribute('data-sn', '');
  el.setAttribute('data-sn-id', id);
  el.textContent = id;
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  place(el, x, y, w, h);
  return el;
}

function panel(name: string, children: HTMLElement[], attrs: Attrs = {}): HTMLElement {
  const el = document.createElement('div');
  el.setAttribute('data-sn-panou', name);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  el.append(...children);
  return el;
}

function mount(...nodes: HTMLElement[]): HTMLElement {
  const root = document.createElement('div');
  root.append(...nodes);
  document.body.append(root);
  return root;
}

const byId = (id: string) => document.querySelector<HTMLElement>(`[data-sn-id="${id}"]`)!;
const focused = () => (document.activeElement as HTMLElement | null)?.getAttribute('data-sn-id') ?? null;

function keyDown(key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const ev = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  (document.activeElement ?? document.body).dispatchEvent(ev);
  return ev;
}
function keyUp(key: string): void {
  (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keyup', { key, bubbles: true, cancelable: true }));
}
function press(...keys: string[]): void {
  for (const k of keys) {
    keyDown(k);
    keyUp(k);
  }
}

let exitApp: ReturnType<typeof vi.fn<() => void>>;
let uninstall: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  resetNavState();
  exitApp = vi.fn<() => void>();
  uninstall = installNavigator({ exitApp });
});

afterEach(() => {
  uninstall();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

describe('directional moves', () => {
  // Two columns: a group list on the left, a channel list on the right, a tab row on top.
  function liveLayout(opts: { selectedTab?: boolean; noFallback?: boolean } = {}) {
    mount(
      panel('tabs', [
        item('tab-a', 96, 54),
        item('tab-b', 700, 54, opts.selectedTab ? { 'aria-selected': 'true' } : {}),
        item('tab-c', 1300, 54),
      ]),
      panel('groups', [item('g1', 96, 200), item('g2', 96, 300), item('g3', 96, 400)], { 'data-sn-sus': 'tabs' }),
      panel('channels', [item('c1', 600, 700, {}, 800), item('c2', 600, 800, {}, 800)], {
        'data-sn-sus': 'tabs',
        ...(opts.noFallback ? { 'data-sn-fara-rezerva': '' } : {}),
      }),
    );
  }

  it.each([
    ['Down stays inside the panel', 'g1', ['ArrowDown', 'ArrowDown'], 'g3', {}],
    ['Up from the top of a panel follows data-sn-sus to the closest centre', 'g1', ['ArrowUp'], 'tab-a', {}],
    ['Up from the top of a panel follows data-sn-sus to the selected entry', 'g1', ['ArrowUp'], 'tab-b', { selectedTab: true }],
    ['Up from the wide channel list lands on the tab above its centre', 'c1', ['ArrowUp'], 'tab-b', {}],
    ['Left with nothing in line falls back into the nearest other panel', 'c1', ['ArrowLeft'], 'g3', {}],
    ['data-sn-fara-rezerva stops the sideways fallback', 'c1', ['ArrowLeft'], 'c1', { noFallback: true }],
    ['Down at the bottom of a panel without data-sn-jos stays', 'g3', ['ArrowDown'], 'g3', {}],
  ] as const)('%s', (_n, start, keys, want, opts) => {
    liveLayout(opts);
    byId(start).focus();
    press(...keys);
    expect(focused()).toBe(want);
  });

  it('follows data-sn-jos down into the linked panel', () => {
    mount(
      panel('top', [item('t1', 96, 100), item('t2', 400, 100)], { 'data-sn-jos': 'bottom' }),
      panel('bottom', [item('b1', 96, 500, {}, 100), item('b2', 380, 500, {}, 100)]),
      item('stray', 1500, 300),
    );
    byId('t2').focus();
    press('ArrowDown');
    expect(focused()).toBe('b2');
  });

  it('an element outside any panel with nothing in that direction does not move', () => {
    mount(item('a', 96, 100), item('b', 600, 500));
    byId('a').focus();
    press('ArrowRight');
    expect(focused()).toBe('a');
  });

  it('skips disabled, data-sn-off and zero-size elements', () => {
    mount(
      item('a', 96, 100),
      item('off', 400, 100, { 'data-sn-off': '' }),
      item('dis', 700, 100, { disabled: '' }),
      item('zero', 1000, 100, {}, 0, 0),
      item('z', 1300, 100),
    );
    byId('a').focus();
    press('ArrowRight');
    expect(focused()).toBe('z');
  });

  it('leaves Left and Right to an element marked data-sn-propriu', () => {
    mount(item('slider', 96, 100, { 'data-sn-propriu': '' }), item('next', 400, 100), item('below', 96, 300));
    byId('slider').focus();
    press('ArrowRight');
    expect(focused()).toBe('slider');
    press('ArrowDown');
    expect(focused()).toBe('below');
  });

  it('writes a focus-ring phase that cycles from 1 to 6', () => {
    mount(item('a', 96, 100), item('b', 400, 100));
    const phases: string[] = [];
    for (const k of ['ArrowRight', 'ArrowRight', 'ArrowLeft', 'ArrowRight', 'ArrowLeft', 'ArrowRight', 'ArrowLeft']) {
      press(k);
      phases.push(document.activeElement!.getAttribute('data-glow')!);
    }
    // The first arrow only restores focus (phase 1) on the top-left element.
    expect(phases).toEqual(['1', '2', '3', '4', '5', '6', '1']);
  });
});

describe('panel entry rule', () => {
  function twoPanels(right: Attrs[]) {
    mount(
      panel('left', [item('l1', 96, 100), item('l2', 96, 200), item('l3', 96, 300)]),
      panel(
        'right',
        right.map((a, i) => item(`r${i + 1}`, 600, 100 + 100 * i, a)),
      ),
    );
  }
  it.each([
    ['the geometric target when the panel has no memory or marks', [{}, {}, {}], 'l2', 'r2'],
    ['the selected entry over the geometric one', [{}, {}, { 'aria-selected': 'true' }], 'l2', 'r3'],
    ['the autofocus entry over the geometric one', [{ 'data-sn-autofocus': '' }, {}, {}], 'l3', 'r1'],
  ] as const)('enters on %s', (_n, right, start, want) => {
    twoPanels(right as unknown as Attrs[]);
    byId(start).focus();
    press('ArrowRight');
    expect(focused()).toBe(want);
  });

  it('returns to where the panel last had focus, over the selected entry', () => {
    twoPanels([{ 'aria-selected': 'true' }, {}, {}]);
    byId('r3').focus();
    press('ArrowLeft');
    expect(focused()).toBe('l3');
    press('ArrowUp', 'ArrowUp', 'ArrowRight');
    expect(focused()).toBe('r3');
  });

  it('forgets a remembered element that has left the document', () => {
    twoPanels([{}, {}, {}]);
    byId('r3').focus();
    press('ArrowLeft', 'ArrowUp');
    byId('r3').remove();
    press('ArrowRight');
    expect(focused()).toBe('r2');
  });
});

describe('back handlers and Escape', () => {
  it.each([
    ['Escape with no handler taking it exits', 'Escape', false, 1],
    ['Backspace with no handler taking it does nothing', 'Backspace', false, 0],
    ['Escape taken by a handler does not exit', 'Escape', true, 0],
  ] as const)('%s', (_n, key, takes, exits) => {
    mount(item('a', 96, 100));
    const handler = vi.fn(() => takes);
    registerBackHandler(handler);
    byId('a').focus();
    const ev = keyDown(key);
    expect(handler).toHaveBeenCalledTimes(1);
    expect(ev.defaultPrevented).toBe(true);
    expect(exitApp).toHaveBeenCalledTimes(exits);
  });

  it('asks the newest handler first and its remover takes out only that entry, once', () => {
    const calls: string[] = [];
    const same = () => (calls.push('same'), false);
    registerBackHandler(same);
    const removeTop = registerBackHandler(() => (calls.push('top'), true));
    const removeSame = registerBackHandler(same);
    keyDown('Backspace');
    expect(calls).toEqual(['same', 'top']);
    removeSame();
    removeSame();
    removeTop();
    calls.length = 0;
    keyDown('Backspace');
    expect(calls).toEqual(['same']);
  });

  it('leaves Backspace, Left, Right and Enter to a text field but moves out of it with Down', () => {
    const field = document.createElement('input');
    field.setAttribute('data-sn', '');
    field.setAttribute('data-sn-id', 'field');
    place(field, 96, 100, 600, 80);
    mount(field, item('below', 96, 300));
    const back = vi.fn(() => true);
    registerBackHandler(back);
    field.focus();
    for (const k of ['Backspace', 'ArrowLeft', 'ArrowRight', 'Enter', ' ']) {
      expect(keyDown(k).defaultPrevented).toBe(false);
    }
    expect(back).not.toHaveBeenCalled();
    press('ArrowDown');
    expect(focused()).toBe('below');
  });
});

describe('focus traps', () => {
  it('bounds moves to the trap and gives focus back on the next turn after release', () => {
    mount(item('open', 96, 100), item('other', 400, 100));
    const dialog = mount(item('no', 800, 500, { 'data-sn-autofocus': '' }), item('yes', 1100, 500));
    byId('open').focus();
    const release = pushFocusTrap(dialog);
    press('ArrowRight');
    expect(focused()).toBe('no');
    press('ArrowLeft');
    expect(focused()).toBe('no');
    dialog.remove();
    release();
    release();
    expect(focused()).toBe(null);
    vi.advanceTimersByTime(0);
    expect(focused()).toBe('open');
  });

  it('does not pull focus back when it already moved outside the released trap', () => {
    mount(item('open', 96, 100), item('other', 400, 100));
    const dialog = mount(item('ok', 800, 500));
    byId('open').focus();
    const release = pushFocusTrap(dialog);
    byId('ok').focus();
    release();
    byId('other').focus();
    vi.advanceTimersByTime(0);
    expect(focused()).toBe('other');
  });

  it('drops a trap whose container left the document without a release', () => {
    mount(item('a', 96, 100), item('b', 400, 100));
    const dialog = mount(item('x', 800, 500));
    pushFocusTrap(dialog);
    dialog.remove();
    byId('a').focus();
    press('ArrowRight');
    expect(focused()).toBe('b');
  });
});

describe('restoreFocus', () => {
  function homeScreen(): HTMLElement {
    return mount(item('settings', 96, 100), item('live', 96, 300, { 'data-sn-autofocus': '' }), item('movies', 600, 300));
  }

  it.each([
    ['within 2 s of a Back, on the element clicked to leave', 1500, 'movies'],
    ['after 2 s, on the autofocus element', 2500, 'live'],
  ] as const)('%s', (_n, delay, want) => {
    let screen = homeScreen();
    byId('movies').click();
    screen.remove();
    const remove = registerBackHandler(() => true);
    screen = homeScreen();
    keyDown('Backspace');
    remove();
    vi.advanceTimersByTime(delay);
    restoreFocus();
    expect(focused()).toBe(want);
  });

  it('takes the top-left element when nothing is marked autofocus', () => {
    mount(item('right', 900, 100), item('low', 96, 400), item('left', 96, 100));
    restoreFocus();
    expect(focused()).toBe('left');
  });

  it('leaves focus alone when a candidate already has it', () => {
    mount(item('a', 96, 100, { 'data-sn-autofocus': '' }), item('b', 400, 100));
    byId('b').focus();
    restoreFocus();
    expect(focused()).toBe('b');
  });

  it('an arrow with nothing focused restores focus instead of moving', () => {
    mount(item('a', 96, 100), item('b', 400, 100, { 'data-sn-autofocus': '' }));
    const ev = keyDown('ArrowLeft');
    expect(ev.defaultPrevented).toBe(true);
    expect(focused()).toBe('b');
  });
});

describe('long Enter', () => {
  function row() {
    mount(item('ch', 96, 100, { 'data-sn-lung': '' }));
    const el = byId('ch');
    const clicks = vi.fn();
    const longs = vi.fn();
    el.addEventListener('click', clicks);
    document.body.addEventListener(LONG_PRESS_EVENT, longs);
    el.focus();
    return { clicks, longs };
  }

  it('a held Enter with key repeats sends sn-lung once and never clicks', () => {
    const { clicks, longs } = row();
    keyDown('Enter');
    for (let t = 0; t < 8; t++) {
      vi.advanceTimersByTime(100);
      keyDown('Enter', { repeat: true });
    }
    keyUp('Enter');
    expect(longs).toHaveBeenCalledTimes(1);
    expect(clicks).not.toHaveBeenCalled();
  });

  it('a short press clicks and sends nothing else', () => {
    const { clicks, longs } = row();
    keyDown('Enter');
    vi.advanceTimersByTime(200);
    keyUp('Enter');
    vi.advanceTimersByTime(1000);
    expect(clicks).toHaveBeenCalledTimes(1);
    expect(longs).not.toHaveBeenCalled();
  });

  it('Enter on an ordinary element clicks at once', () => {
    mount(item('btn', 96, 100));
    const clicks = vi.fn();
    byId('btn').addEventListener('click', clicks);
    byId('btn').focus();
    expect(keyDown('Enter').defaultPrevented).toBe(true);
    expect(clicks).toHaveBeenCalledTimes(1);
  });
});

describe('pointer', () => {
  const hover = (id: string) => byId(id).dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));

  it('a resting mouse does not steal focus within 1 s of a key, and does after', () => {
    mount(item('a', 96, 100), item('b', 400, 100), item('c', 700, 100));
    byId('a').focus();
    press('ArrowRight');
    vi.advanceTimersByTime(900);
    hover('c');
    expect(focused()).toBe('b');
    vi.advanceTimersByTime(200);
    hover('c');
    expect(focused()).toBe('c');
  });

  it('channel rows and elements outside the top layer never take focus from hover', () => {
    mount(item('row', 96, 100, { 'data-ch': '1' }), item('under', 400, 100));
    const dialog = mount(item('ok', 800, 500));
    pushFocusTrap(dialog);
    vi.advanceTimersByTime(5000);
    hover('row');
    hover('under');
    expect(focused()).toBe(null);
    hover('ok');
    expect(focused()).toBe('ok');
  });
});
