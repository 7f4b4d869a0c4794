import { ToastLayer } from './ToastLayer';
import { act, mountReact } from './renderForTest';
import { getToasts, resetToasts, showToast } from './toasts';

beforeEach(() => {
  vi.useFakeTimers();
  resetToasts();
});
afterEach(() => vi.useRealTimers());

const texts = () => getToasts().map((t) => t.text);

describe('toast queue', () => {
  it('a fourth toast pushes out the oldest and ids keep increasing', () => {
    for (const text of ['one', 'two', 'three', 'four']) showToast(text);
    expect(texts()).toEqual(['two', 'three', 'four']);
    expect(getToasts().map((t) => t.id)).toEqual([2, 3, 4]);
  });

  it.each([
    ['info', 3000],
    ['success', 2600],
    ['error', 5000],
  ] as const)('a %s toast stays %i ms', (kind, ms) => {
    showToast('note', kind);
    vi.advanceTimersByTime(ms - 1);
    expect(texts()).toEqual(['note']);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it('an error toast outlives info toasts shown with it', () => {
    showToast('bad', 'error');
    showToast('fyi');
    vi.advanceTimersByTime(3000);
    expect(texts()).toEqual(['bad']);
    vi.advanceTimersByTime(2000);
    expect(texts()).toEqual([]);
  });

  it('ignores an empty text', () => {
    showToast('');
    expect(getToasts()).toHaveLength(0);
  });

  it('announces errors assertively and the rest politely, newest last', () => {
    const view = mountReact(<ToastLayer />);
    act(() => {
      showToast('saved', 'success');
      showToast('failed', 'error');
    });
    const shown = Array.from(view.container.querySelectorAll('.toast'));
    expect(shown.map((el) => [el.textContent, el.getAttribute('role'), el.getAttribute('aria-live')])).toEqual([
      ['saved', 'status', 'polite'],
      ['failed', 'alert', 'assertive'],
    ]);
    view.unmount();
  });
});
