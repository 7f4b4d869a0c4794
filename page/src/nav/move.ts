// Directional moves: geometry first, then the panel rules that make lists and columns feel like
// units (remembered position, selected entry, explicit Up/Down links, sideways fallback).

import { SN_DOWN, SN_NO_FALLBACK, SN_PANEL, SN_UP } from './attrs';
import { boxOf, isAutofocus, isSelected, panelName, panelOf, snapshot, topLayer, type Snapshot } from './dom';
import type { Box } from './geometry';
import { closestCentreXIndex, nearestIndex, sidewaysFallbackIndex } from './geometry';
import type { Direction } from './keys';
import { nav } from './state';

/**
 * The element that receives focus when a panel is entered: where the panel last had focus, else
 * its selected entry, else its autofocus element, else the fallback when it lies inside, else the
 * panel's first candidate.
 */
export function panelEntryTarget(panel: Element, fallback: HTMLElement | null, cands: readonly HTMLElement[]): HTMLElement | null {
  const inPanel = cands.filter((c) => panel.contains(c));
  const remembered = nav.panelMemory.get(panel);
  if (remembered && remembered.isConnected && inPanel.includes(remembered as HTMLElement)) {
    return remembered as HTMLElement;
  }
  return (
    inPanel.find(isSelected) ?? inPanel.find(isAutofocus) ?? (fallback && panel.contains(fallback) ? fallback : null) ?? inPanel[0] ?? null
  );
}

/** Where focus goes from `cur` in `dir`, or null when it stays. */
export function moveTarget(cur: HTMLElement, dir: Direction, snap: Snapshot = snapshot()): HTMLElement | null {
  const box = (el: Element): Box => snap.box(el) ?? boxOf(el);
  const panels = new Map<Element, HTMLElement | null>();
  const panelOfCached = (el: Element) => {
    let p = panels.get(el);
    if (p === undefined) panels.set(el, (p = panelOf(el)));
    return p;
  };
  const nearest = (pool: readonly HTMLElement[]): HTMLElement | null => {
    const i = nearestIndex(curBox, pool.map(box), dir);
    return i < 0 ? null : pool[i];
  };

  const curBox = box(cur);
  const panel = panelOf(cur);
  const vertical = dir === 'up' || dir === 'down';

  // Up and Down inside a panel look at that panel alone first; only its boxes are read.
  if (panel && vertical) {
    const own = snap.all.filter((c) => c !== cur && panel.contains(c) && panelOfCached(c) === panel && snap.box(c));
    const inside = nearest(own);
    if (inside) return inside;
  }

  const cands = snap.els().filter((c) => c !== cur);
  const found = nearest(cands);

  if (found) {
    const target = panelOfCached(found);
    if (!target || target === panel) return found;
    if (!vertical) return panelEntryTarget(target, found, cands);
    return cands.find((c) => target.contains(c) && isSelected(c)) ?? found;
  }

  if (!panel) return null;

  if (vertical) {
    const name = panel.getAttribute(dir === 'up' ? SN_UP : SN_DOWN);
    if (!name) return null;
    const layer = topLayer();
    const linked = Array.from(layer.querySelectorAll(`[${SN_PANEL}]`)).find((p) => p.getAttribute(SN_PANEL) === name);
    if (!linked || linked === panel) return null;
    const inLinked = cands.filter((c) => linked.contains(c));
    if (!inLinked.length) return null;
    const selected = inLinked.find(isSelected);
    if (selected) return selected;
    return inLinked[closestCentreXIndex(curBox, inLinked.map(box))];
  }

  if (panel.hasAttribute(SN_NO_FALLBACK)) return null;
  const ownName = panelName(panel);
  const others = cands.filter((c) => {
    const name = panelName(panelOfCached(c));
    return name !== null && name !== ownName;
  });
  const i = sidewaysFallbackIndex(curBox, others.map(box), dir);
  if (i < 0) return null;
  const hit = others[i];
  return panelEntryTarget(panelOfCached(hit)!, hit, cands);
}
