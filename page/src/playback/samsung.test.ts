import { createSamsungPlayer } from './samsung';

// Samsung's avplay as the player drives it: prepare succeeds when the test says so.
function fakeAvplay() {
  const calls: string[] = [];
  let prepared: (() => void) | undefined;
  const av = {
    open: () => {},
    close: () => {},
    stop: () => {},
    play: () => {},
    pause: () => {},
    prepareAsync: (ok: () => void) => void (prepared = ok),
    setListener: () => {},
    setDisplayRect: () => {},
    setDisplayMethod: (mode: string) => void calls.push(mode),
    setStreamingProperty: () => {},
    getDuration: () => 5_400_000,
    getCurrentTime: () => 0,
    getState: () => 'PLAYING',
    seekTo: () => {},
    getCurrentStreamInfo: () => [{ index: 0, type: 'VIDEO', extra_info: JSON.stringify({ Width: 1920, Height: 1080 }) }],
  };
  (globalThis as { webapis?: unknown }).webapis = { avplay: av };
  return { calls, prepare: () => prepared?.() };
}

afterEach(() => {
  delete (globalThis as { webapis?: unknown }).webapis;
});

describe('Samsung player picture format', () => {
  const callbacks = { onError: () => {}, onEnd: () => {}, onReady: () => {} };

  it('applies a change of format to the playing item at once, and before preparing only there', () => {
    const av = fakeAvplay();
    const handle = createSamsungPlayer(document.createElement('div'), 'http://vod.example/1.mp4', callbacks, 'fit')!;
    handle.setPictureFormat!('fill');
    expect(av.calls).toEqual([]);
    av.prepare();
    expect(av.calls).toEqual(['PLAYER_DISPLAY_MODE_FULL_SCREEN']);
    handle.setPictureFormat!('fit');
    expect(av.calls).toEqual(['PLAYER_DISPLAY_MODE_FULL_SCREEN', 'PLAYER_DISPLAY_MODE_LETTER_BOX']);
    handle.destroy();
    handle.setPictureFormat!('fill');
    expect(av.calls).toHaveLength(2);
  });
});
