// Minimal React mounting for the shell's tests: render into a detached-then-attached container
// and flush effects with act, without pulling in a testing library.

import { act, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { PlayerOverlay } from './player/overlay';
import type { DeviceState } from '../core/device';
import type { Line } from '../core/device';

(globalThis as unknown as { IS_REACT_ACT_ENVIRONMENT: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  container: HTMLElement;
  rerender(el: ReactElement): void;
  unmount(): void;
}

/** Screens open their player in the application's overlay, which the tests mount beside them. */
function withPlayer(el: ReactElement): ReactElement {
  return (
    <>
      {el}
      <PlayerOverlay />
    </>
  );
}

export function mountReact(el: ReactElement): Mounted {
  const container = document.createElement('div');
  document.body.append(container);
  let root: Root;
  act(() => {
    root = createRoot(container);
    root.render(withPlayer(el));
  });
  return {
    container,
    rerender: (next) => act(() => root.render(withPlayer(next))),
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}

/** Gives every navigable element a box, so the navigator sees them as visible. */
export function layoutAll(container: ParentNode = document): void {
  let i = 0;
  for (const el of Array.from(container.querySelectorAll<HTMLElement>('[data-sn]'))) {
    const x = 96 + (i % 6) * 280;
    const y = 200 + Math.floor(i / 6) * 120;
    el.getBoundingClientRect = () =>
      ({ left: x, top: y, right: x + 240, bottom: y + 80, width: 240, height: 80, x, y, toJSON() {} }) as DOMRect;
    i++;
  }
}

export function m3uLine(id: number, url: string): Line {
  return { kind: 'm3u', url, playlist: { id, name: `list ${id}`, url, type: 'm3u', protected: false } };
}

export function readyDevice(lines: Line[]): DeviceState {
  return {
    phase: 'ready',
    status: null,
    line: lines[0] ?? null,
    lines,
    error: '',
    offline: false,
    setLine: () => {},
    reload: () => {},
    refresh: async () => true,
  };
}

export { act };
