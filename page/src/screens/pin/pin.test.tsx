import { useState } from 'react';
import { installNavigator, resetNavState } from '../../nav';
import { act, layoutAll, mountReact, type Mounted } from '../renderForTest';
import { PinDialog, type PinDialogProps } from './PinDialog';
import { useLockedGroupPrompt } from './useLockedGroupPrompt';

let uninstall: () => void;
let view: Mounted | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  resetNavState();
  uninstall = installNavigator();
});
afterEach(() => {
  view?.unmount();
  view = null;
  uninstall();
  document.body.innerHTML = '';
  vi.useRealTimers();
});

const q = (sel: string) => document.querySelector<HTMLElement>(sel);
const keyLabels = () => Array.from(document.querySelectorAll('.pin__key')).map((k) => k.textContent);
const message = () => q('.pin__error')!.textContent;
const digitsAnnounced = () => q('.pin__dots')!.textContent;
const litDots = () => document.querySelectorAll('.pin__dot--on').length;

/** Clicks the keys and lets the verifier's promise settle. */
async function type(pin: string) {
  for (const d of pin) act(() => q(`[data-sn-id="pin-${d}"]`)!.click());
  await act(async () => {});
}
const press = (key: string) =>
  act(
    () =>
      void (document.activeElement ?? document.body).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })),
  );

function show(props: Partial<PinDialogProps> = {}) {
  const onSuccess = vi.fn();
  const onCancel = vi.fn();
  view = mountReact(<PinDialog title="Enter PIN" onSuccess={onSuccess} onCancel={onCancel} {...props} />);
  layoutAll();
  return { onSuccess, onCancel };
}

const right = '2468';
const verify = vi.fn(async (pin: string) => pin === right);
beforeEach(() => verify.mockClear());

describe('PIN pad', () => {
  it('shows the title, four dots and the keypad, with focus on "1" after 50 ms', () => {
    show();
    expect(q('.pin__title')!.textContent).toBe('Enter PIN');
    expect(document.querySelectorAll('.pin__dot')).toHaveLength(4);
    expect(keyLabels()).toEqual(['1', '2', '3', '4', '5', '6', '7', '8', '9', '⌫', '0', '✕']);
    expect(q('[data-sn-id="pin-del"]')!.getAttribute('aria-label')).toBe('Delete digit');
    expect(q('[data-sn-id="pin-cancel"]')!.getAttribute('aria-label')).toBe('Cancel');
    act(() => void vi.advanceTimersByTime(49));
    expect(document.activeElement?.textContent).not.toBe('1');
    act(() => void vi.advanceTimersByTime(1));
    expect(document.activeElement?.textContent).toBe('1');
  });

  it('leaves "✕" blank when the caller gives no cancel callback', () => {
    show({ onCancel: undefined });
    expect(keyLabels()[11]).toBe('');
    expect(q('[data-sn-id="pin-cancel"]')).toBeNull();
  });

  it('lights a dot per digit, erases with "⌫", and submits and clears on the fourth digit', async () => {
    const { onSuccess } = show();
    await type('12');
    expect(litDots()).toBe(2);
    expect(digitsAnnounced()).toBe('2 of 4 digits entered');
    act(() => q('[data-sn-id="pin-del"]')!.click());
    expect(litDots()).toBe(1);
    await type('907');
    expect(onSuccess).toHaveBeenCalledExactlyOnceWith('1907');
    expect(litDots()).toBe(0);
  });

  it('takes digits typed on the keyboard or remote', async () => {
    const { onSuccess } = show();
    for (const key of ['5', '0', '5', '0']) press(key);
    await act(async () => {});
    expect(onSuccess).toHaveBeenCalledExactlyOnceWith('5050');
  });

  it.each([
    ['Back', () => press('Backspace')],
    ['"✕"', () => act(() => q('[data-sn-id="pin-cancel"]')!.click())],
  ])('cancels on %s', (_how, cancel) => {
    const { onCancel, onSuccess } = show();
    cancel();
    expect(onCancel).toHaveBeenCalledOnce();
    expect(onSuccess).not.toHaveBeenCalled();
  });

  it('keeps arrow keys inside the dialog', () => {
    const outside = document.createElement('button');
    outside.setAttribute('data-sn', '');
    document.body.prepend(outside);
    show();
    layoutAll();
    act(() => void vi.advanceTimersByTime(50));
    for (let i = 0; i < 3; i++) press('ArrowLeft');
    expect(document.activeElement).not.toBe(outside);
    expect(q('.pin-layer')!.contains(document.activeElement)).toBe(true);
  });
});

describe('PIN dialog with a verifier', () => {
  it('succeeds with the right PIN and shows "wrong_pin" for a wrong one', async () => {
    const { onSuccess } = show({ verify });
    await type('1111');
    expect(message()).toBe('Wrong PIN');
    expect(onSuccess).not.toHaveBeenCalled();
    await type(right);
    expect(onSuccess).toHaveBeenCalledExactlyOnceWith(right);
    expect(message()).toBe('');
  });

  it('blocks for 2, 4, 8, 16 and then 30 s from the third wrong PIN on, counting down each second', async () => {
    show({ verify });
    const waits = [0, 0, 2, 4, 8, 16, 30, 30];
    for (const [i, seconds] of waits.entries()) {
      await type('1111');
      expect(verify).toHaveBeenCalledTimes(i + 1);
      if (seconds === 0) {
        expect(message()).toBe('Wrong PIN');
        continue;
      }
      expect(message()).toBe(`Too many attempts — wait ${seconds}s`);
      act(() => void vi.advanceTimersByTime(1000));
      expect(message()).toBe(`Too many attempts — wait ${seconds - 1}s`);
      act(() => void vi.advanceTimersByTime((seconds - 1) * 1000 - 1));
      expect(message()).toBe('Too many attempts — wait 1s');
      act(() => void vi.advanceTimersByTime(1));
      expect(message()).toBe('Wrong PIN');
    }
  });

  it('discards PINs typed during a wait', async () => {
    const { onSuccess } = show({ verify });
    for (let i = 0; i < 3; i++) await type('1111');
    expect(message()).toMatch(/wait 2s/);
    await type(right);
    expect(verify).toHaveBeenCalledTimes(3);
    expect(onSuccess).not.toHaveBeenCalled();
    expect(litDots()).toBe(0);
    act(() => void vi.advanceTimersByTime(2000));
    await type(right);
    expect(onSuccess).toHaveBeenCalledExactlyOnceWith(right);
  });

  it('starts the count again after a right PIN', async () => {
    const { onSuccess } = show({ verify });
    await type('1111');
    await type('1111');
    await type(right);
    expect(onSuccess).toHaveBeenCalledOnce();
    await type('1111');
    await type('1111');
    expect(message()).toBe('Wrong PIN');
  });

  it('starts a new showing of the dialog from zero', async () => {
    show({ verify });
    for (let i = 0; i < 3; i++) await type('1111');
    expect(message()).toMatch(/wait 2s/);
    view!.unmount();
    const { onSuccess } = show({ verify });
    await type('1111');
    expect(message()).toBe('Wrong PIN');
    await type(right);
    expect(onSuccess).toHaveBeenCalledOnce();
  });

  it('treats a verifier that fails as a wrong PIN', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { onSuccess } = show({ verify: () => Promise.reject(new Error('no crypto')) });
    await type('1234');
    expect(message()).toBe('Wrong PIN');
    expect(onSuccess).not.toHaveBeenCalled();
  });
});

describe('locked-group prompt', () => {
  // Parental state is page-wide; every group id here is used by one test only, so unlocks made by
  // one test cannot open a group of another.
  function Browser({ opened }: { opened: (id: string) => void }) {
    const prompt = useLockedGroupPrompt();
    const [selected, setSelected] = useState('');
    const group = (id: string, name: string) => (
      <button data-sn="" data-sn-id={`g-${id}`} onClick={() => prompt.ask(name, id, () => (opened(id), setSelected(id)))}>
        {name}
      </button>
    );
    return (
      <div data-selected={selected}>
        {group('news', 'News')}
        {group('adult-a', 'Adults Only')}
        {group('adult-b', 'HOT TV')}
        {group('adult-c', 'XXX')}
        {prompt.dialog}
      </div>
    );
  }
  const choose = (id: string) => act(() => q(`[data-sn-id="g-${id}"]`)!.click());

  it('opens a group that is not locked at once', () => {
    const opened = vi.fn();
    view = mountReact(<Browser opened={opened} />);
    choose('news');
    expect(opened).toHaveBeenCalledWith('news');
    expect(q('.pin-layer')).toBeNull();
  });

  it('asks for the PIN once per adult group, and a different adult group still asks', async () => {
    const opened = vi.fn();
    view = mountReact(<Browser opened={opened} />);
    choose('adult-a');
    expect(q('.pin__title')!.textContent).toBe('Enter PIN');
    expect(opened).not.toHaveBeenCalled();
    await type('0000'); // the default PIN of the build settings
    expect(opened).toHaveBeenCalledExactlyOnceWith('adult-a');
    expect(q('.pin-layer')).toBeNull();
    expect(q('[data-selected]')!.dataset.selected).toBe('adult-a');

    choose('adult-a');
    expect(q('.pin-layer')).toBeNull();
    expect(opened).toHaveBeenCalledTimes(2);

    choose('adult-b');
    expect(q('.pin-layer')).not.toBeNull();
  });

  it('changes nothing when the PIN is cancelled', () => {
    const opened = vi.fn();
    view = mountReact(<Browser opened={opened} />);
    choose('adult-c');
    press('Backspace');
    expect(q('.pin-layer')).toBeNull();
    expect(opened).not.toHaveBeenCalled();
    choose('adult-c');
    expect(q('.pin-layer')).not.toBeNull();
  });
});
