import { afterEach, describe, expect, it, vi } from 'vitest';
import { activeState, createStatePublisher, onPlayerCmd } from './bus';

type Listener = (payload: unknown) => void;

function fakeHost() {
  const sent: [string, unknown][] = [];
  const listeners = new Map<string, Listener[]>();
  const host = {
    send: (name: string, payload: unknown) => void sent.push([name, payload]),
    on: (name: string, cb: Listener) => {
      listeners.set(name, [...(listeners.get(name) ?? []), cb]);
      return () =>
        listeners.set(
          name,
          (listeners.get(name) ?? []).filter((l) => l !== cb),
        );
    },
  };
  (globalThis as unknown as { appNative?: unknown }).appNative = host;
  return { sent, emit: (name: string, p: unknown) => (listeners.get(name) ?? []).forEach((l) => l(p)) };
}

describe('player bus', () => {
  afterEach(() => delete (globalThis as unknown as { appNative?: unknown }).appNative);

  it('carries the logo or poster as the provider gives it, and nothing when there is none', () => {
    const film = activeState('Film', false, 5, 3600, undefined, false, 'http://panel.example/images/poster-7.png');
    expect(film.art).toBe('http://panel.example/images/poster-7.png');
    expect('art' in activeState('Film', false, 5, 3600)).toBe(false);
  });

  it('publishes whole seconds and the live context, and only changes', () => {
    const { sent } = fakeHost();
    const pub = createStatePublisher();
    const ctx = { subtitle: 'Sport', favorite: true, hasPrev: false, hasNext: true };
    pub.publish(activeState('Pro TV', true, 12.4, 0, ctx));
    pub.publish(activeState('Pro TV', true, 12.9, 0, ctx));
    pub.publish(activeState('Pro TV', true, 13.1, 0, ctx));
    expect(sent).toEqual([
      [
        'player-state',
        {
          active: true,
          live: true,
          paused: false,
          title: 'Pro TV',
          position: 12,
          duration: 0,
          subtitle: 'Sport',
          favorite: true,
          hasPrev: false,
          hasNext: true,
        },
      ],
      [
        'player-state',
        {
          active: true,
          live: true,
          paused: false,
          title: 'Pro TV',
          position: 13,
          duration: 0,
          subtitle: 'Sport',
          favorite: true,
          hasPrev: false,
          hasNext: true,
        },
      ],
    ]);
  });

  it('passes known commands and drops others', () => {
    const { emit } = fakeHost();
    const got = vi.fn();
    const off = onPlayerCmd(got);
    emit('player-cmd', { action: 'next' });
    emit('player-cmd', { action: 'rm -rf' });
    emit('player-cmd', null);
    off();
    emit('player-cmd', { action: 'back' });
    expect(got.mock.calls).toEqual([['next']]);
  });

  it('does nothing without the desktop host', () => {
    expect(() => createStatePublisher().publish(activeState('x', false, 1, 2))).not.toThrow();
    expect(onPlayerCmd(() => {})).toBeTypeOf('function');
  });
});
