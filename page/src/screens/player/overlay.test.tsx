import { afterEach, describe, expect, it, vi } from 'vitest';
import { dispatchBack, resetNavState } from '../../nav';
import { act, mountReact, type Mounted } from '../renderForTest';
import { playerShown, usePlayerOverlay, type PlayerOpening } from './overlay';

const played = vi.hoisted(() => [] as string[]);
vi.mock('../../playback', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../playback')>()),
  attachVideoSurface: () => {},
  detachVideoSurface: () => {},
  playOnSurface: (url: string) => {
    played.push(url);
    return undefined;
  },
  stopSurface: () => {},
}));

function Opener(p: { k: number; opening: PlayerOpening | null }) {
  usePlayerOverlay(p.k, p.opening);
  return <div data-opener="" />;
}

let view: Mounted | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
  played.length = 0;
  resetNavState();
});

describe('the application player', () => {
  it('shows what a screen opens, follows what it passes, and starts again for a new key', () => {
    const onClose = vi.fn();
    const film = (title: string): PlayerOpening => ({ url: 'http://vod.example/1.mp4', title, onClose });
    view = mountReact(<Opener k={1} opening={film('One')} />);
    expect(playerShown()).toBe(true);
    expect(document.querySelector('.pl-layer')).not.toBeNull();
    view.rerender(<Opener k={1} opening={{ ...film('One'), queue: [{ url: 'http://vod.example/2.mp4', title: 'Two' }] }} />);
    expect(played).toEqual(['http://vod.example/1.mp4']);
    view.rerender(<Opener k={2} opening={{ url: 'http://vod.example/3.mp4', title: 'Three', onClose }} />);
    expect(played).toEqual(['http://vod.example/1.mp4', 'http://vod.example/3.mp4']);
  });

  it('Back calls the opener’s close and then puts the focus back; closing or leaving the screen hides it', () => {
    const calls: string[] = [];
    const opening: PlayerOpening = {
      url: 'http://vod.example/1.mp4',
      title: 'One',
      onClose: () => calls.push('close'),
      returnFocus: () => calls.push('focus'),
    };
    view = mountReact(<Opener k={1} opening={opening} />);
    act(() => void dispatchBack());
    expect(calls).toEqual(['close', 'focus']);
    view.rerender(<Opener k={1} opening={null} />);
    expect(document.querySelector('.pl-layer')).toBeNull();
    view.rerender(<Opener k={2} opening={opening} />);
    expect(playerShown()).toBe(true);
    view.unmount();
    view = undefined;
    expect(playerShown()).toBe(false);
  });
});
