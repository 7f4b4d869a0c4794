// Synthetic page for the navigation benchmark: `?n=` navigable buttons in a grid split into
// column panels, inside a scrolling list as the player's lists are, driven by the real navigator.
// Each arrow key is timed from the key event's own time stamp (when the browser took the input)
// to the first frame painted after the focus moved: the focusin the key causes asks for an
// animation frame, and a task posted from that frame's callback runs once the frame's style,
// layout (the navigator's scroll included) and paint are done.

import { installNavigator } from '../../page/src/nav';

const params = new URLSearchParams(location.search);
const n = Math.max(1, Number(params.get('n') ?? '2000'));
const cols = Number(params.get('cols') ?? (n >= 200 ? 20 : 5));
const panelCols = Math.max(1, Math.floor(cols / 4));

const app = document.getElementById('app')!;
const list = document.createElement('div');
list.className = 'list';
const grid = document.createElement('div');
grid.className = 'grid';
grid.style.gridTemplateColumns = `repeat(${cols}, 1fr)`;
list.append(grid);

// Panels are column bands, so Up/Down stays inside a panel and Left/Right crosses them.
const panels: HTMLElement[] = [];
for (let c = 0; c < cols; c += panelCols) {
  const p = document.createElement('div');
  p.setAttribute('data-sn-panou', `p${c}`);
  p.style.display = 'contents';
  panels.push(p);
  grid.append(p);
}
for (let i = 0; i < n; i++) {
  const b = document.createElement('button');
  b.setAttribute('data-sn', '');
  b.tabIndex = 0;
  b.textContent = String(i);
  b.style.gridColumn = String((i % cols) + 1);
  b.style.gridRow = String(Math.floor(i / cols) + 1);
  panels[Math.floor((i % cols) / panelCols)].append(b);
}
app.append(list);

interface Sample {
  /** Key event time stamp → first painted frame after the focus moved. */
  painted: number;
  /** Key event time stamp → focusin (the navigator's own work). */
  focused: number;
  /** Key event time stamp → the first keydown listener (input delivery). */
  delivered: number;
  /** Whether the list scrolled for this key. */
  scrolled: boolean;
}

const samples: Sample[] = [];
let edges = 0;
interface Key {
  stamp: number;
  at: number;
  scrollTop: number;
  focused?: number;
}
// Keys whose focus has not been painted yet, oldest first; keys may come faster than frames.
let keys: Key[] = [];
// Keys whose focus moved, waiting for the animation frame asked for them.
let moved: Key[] = [];
let frameAsked = false;

// Runs once the frame whose animation-frame callback posted it has been painted.
const painted = new MessageChannel();
painted.port1.onmessage = (e: MessageEvent<number>) => {
  const now = performance.now();
  const done = keys.filter((k) => k.focused !== undefined && k.focused <= e.data);
  keys = keys.filter((k) => !done.includes(k));
  for (const k of done) {
    samples.push({
      painted: now - k.stamp,
      focused: k.focused! - k.stamp,
      delivered: k.at - k.stamp,
      scrolled: list.scrollTop !== k.scrollTop,
    });
  }
};
// Runs after the key's dispatch: a key that moved nothing (an edge) gives no sample.
const dispatched = new MessageChannel();
dispatched.port1.onmessage = () => {
  const edge = keys.filter((k) => k.focused === undefined);
  edges += edge.length;
  keys = keys.filter((k) => k.focused !== undefined);
};

window.addEventListener(
  'keydown',
  (e) => {
    keys.push({ stamp: e.timeStamp, at: performance.now(), scrollTop: list.scrollTop });
    dispatched.port2.postMessage(0);
  },
  true,
);
installNavigator();
document.addEventListener('focusin', () => {
  const k = keys.find((x) => x.focused === undefined);
  if (!k) return;
  k.focused = performance.now();
  moved.push(k);
  if (frameAsked) return;
  frameAsked = true;
  requestAnimationFrame(() => {
    frameAsked = false;
    const last = Math.max(...moved.map((m) => m.focused!));
    moved = [];
    painted.port2.postMessage(last);
  });
});

(window as unknown as { __bench: unknown }).__bench = {
  n,
  samples,
  edges: () => edges,
  scrollHeight: () => list.scrollHeight,
  clientHeight: () => list.clientHeight,
  focusFirst: () => (grid.querySelector('[data-sn]') as HTMLElement).focus(),
  idle: () => keys.length === 0,
  reset: () => {
    samples.length = 0;
    edges = 0;
  },
};
document.body.dataset.ready = '1';
