// Synthetic page for the navigation benchmark: `?n=` navigable buttons in a grid split into
// column panels, driven by the real navigator. Each arrow key's cost is measured from the first
// capture-phase keydown listener (registered before the navigator's) to the focusin it causes.

import { installNavigator } from '../../page/src/nav';

const params = new URLSearchParams(location.search);
const n = Math.max(1, Number(params.get('n') ?? '2000'));
const cols = Number(params.get('cols') ?? (n >= 200 ? 20 : 5));
const panelCols = Math.max(1, Math.floor(cols / 4));

const app = document.getElementById('app')!;
const grid = document.createElement('div');
grid.className = 'grid';
grid.style.gridTemplateColumns = `repeat(${cols}, 1fr)`;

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
app.append(grid);

const samples: number[] = [];
let keyAt = -1;
window.addEventListener(
  'keydown',
  () => {
    keyAt = performance.now();
  },
  true,
);
installNavigator();
document.addEventListener('focusin', () => {
  if (keyAt >= 0) samples.push(performance.now() - keyAt);
  keyAt = -1;
});

(window as unknown as { __bench: unknown }).__bench = {
  n,
  samples,
  focusFirst: () => (grid.querySelector('[data-sn]') as HTMLElement).focus(),
  reset: () => {
    samples.length = 0;
  },
};
document.body.dataset.ready = '1';
