import { describe, expect, it } from 'vitest';
import { applyFocusMarks, applyScroll, MIRROR_KEY_ATTR, patchMirror } from './patch';
import { elementList, FOCUS_ATTR, FOCUS_IN_ATTR, sanitizeMirror } from './sanitize';

function mirrorOf(html: string, container = document.createElement('div')) {
  const root = patchMirror(container, sanitizeMirror(html));
  return { container, root: root! };
}

const STRIP = (focusTitle: string, cards: string[]) =>
  `<div class="layer"><div class="strip"><h2>${focusTitle}</h2>${cards
    .map((c, i) => `<button class="card" data-i="${i}"><img src="https://cdn.example/${c}.png"><span>${c}</span></button>`)
    .join('')}</div></div>`;

describe('patching the mirror in place', () => {
  it('keeps every element and image across snapshots that change text and attributes', () => {
    const { container, root } = mirrorOf(STRIP('Channels', ['one', 'two', 'three']));
    const before = elementList(root);
    const again = patchMirror(
      container,
      sanitizeMirror(STRIP('Channels 3', ['one', 'two', 'three']).replace('class="card" data-i="1"', 'class="card on" data-i="1"')),
    )!;
    expect(again).toBe(root);
    const after = elementList(again);
    expect(after.length).toBe(before.length);
    after.forEach((el, i) => expect(el).toBe(before[i]));
    expect(root.querySelector('h2')!.textContent).toBe('Channels 3');
    expect(root.querySelectorAll('.on').length).toBe(1);
  });

  it('appends new children, replaces nodes of another name and trims surplus ones from the end', () => {
    const { container, root } = mirrorOf('<div class="layer"><p>a</p><span>b</span><i>c</i><b>d</b></div>');
    const p = root.children[0];
    const grown = patchMirror(container, sanitizeMirror('<div class="layer"><p>a2</p><em>b</em><i>c</i><b>d</b><u>e</u></div>'))!;
    expect(grown.children[0]).toBe(p);
    expect(Array.from(grown.children).map((e) => e.localName)).toEqual(['p', 'em', 'i', 'b', 'u']);
    const shrunk = patchMirror(container, sanitizeMirror('<div class="layer"><p>a2</p></div>'))!;
    expect(shrunk.innerHTML).toBe('<p>a2</p>');
    expect(shrunk.children[0]).toBe(p);
  });

  it('removes attributes that left the snapshot and leaves its own focus marks alone', () => {
    const { container, root } = mirrorOf('<div class="layer" title="x"><p data-a="1">a</p></div>');
    root.setAttribute(FOCUS_IN_ATTR, '');
    patchMirror(container, sanitizeMirror('<div class="layer"><p>a</p></div>'));
    expect(root.hasAttribute('title')).toBe(false);
    expect(root.querySelector('p')!.hasAttribute('data-a')).toBe(false);
    expect(root.hasAttribute(FOCUS_IN_ATTR)).toBe(true);
  });

  it('replaces the root when its name changes and clears on an empty snapshot', () => {
    const { container, root } = mirrorOf('<div class="layer"><p>a</p></div>');
    const section = patchMirror(container, sanitizeMirror('<section><p>a</p></section>'))!;
    expect(section).not.toBe(root);
    expect(container.children.length).toBe(1);
    expect(patchMirror(container, null)).toBeNull();
    expect(container.childNodes.length).toBe(0);
  });

  it('imports the new nodes into the live document', () => {
    const container = document.createElement('div');
    document.body.appendChild(container);
    const root = patchMirror(container, sanitizeMirror('<div><p>a</p></div>'))!;
    expect(root.ownerDocument).toBe(document);
    expect(root.isConnected).toBe(true);
    container.remove();
  });
});

/** A channel rail drawing cards `start` to `end - 1` of 500, with spacers for the others. */
const RAIL = (start: number, end: number) => {
  const cards: string[] = [];
  for (let i = start; i < end; i++) {
    cards.push(
      `<button class="card" data-strip-card="${i}" ${MIRROR_KEY_ATTR}="c:${i}"><img src="https://cdn.example/${i}.png"><span>Ch ${i}</span></button>`,
    );
  }
  const before = start > 0 ? `<span class="spacer" style="width: ${start * 242}px;"></span>` : '';
  const after = end < 500 ? `<span class="spacer" style="width: ${(500 - end) * 242}px;"></span>` : '';
  return `<div class="layer"><div class="rail">${before}${cards.join('')}${after}</div></div>`;
};

function cardsByKey(root: Element): Map<string, Element> {
  const found = new Map<string, Element>();
  for (const el of Array.from(root.querySelectorAll(`[${MIRROR_KEY_ATTR}]`))) {
    const k = el.getAttribute(MIRROR_KEY_ATTR)!;
    if (!found.has(k)) found.set(k, el);
  }
  return found;
}

/** Patches `html` into the mirror and answers the mutations the patch made. */
function patchWatched(container: Element, html: string): MutationRecord[] {
  const watch = new MutationObserver(() => {});
  watch.observe(container, { subtree: true, childList: true, attributes: true, characterData: true });
  patchMirror(container, sanitizeMirror(html));
  const records = watch.takeRecords();
  watch.disconnect();
  return records;
}

describe('patching children by key', () => {
  it.each([
    ['right', 40, 101, 41, 102],
    ['left', 41, 102, 40, 101],
  ])('a window sliding %s by one card keeps the 60 shared cards and touches only the changed ones', (_dir, from, to, nextFrom, nextTo) => {
    const { container, root } = mirrorOf(RAIL(from, to));
    const rail = root.querySelector('.rail')!;
    const before = cardsByKey(root);
    const images = new Map(Array.from(before, ([k, el]) => [k, el.querySelector('img')!]));
    const records = patchWatched(container, RAIL(nextFrom, nextTo));
    const after = cardsByKey(root);

    const shared = Array.from(after.keys()).filter((k) => before.has(k));
    expect(shared.length).toBe(60);
    for (const k of shared) {
      expect(after.get(k)).toBe(before.get(k));
      expect(after.get(k)!.querySelector('img')).toBe(images.get(k));
    }
    const gone = before.get(`c:${from === nextFrom - 1 ? from : to - 1}`)!;
    const added = after.get(`c:${from === nextFrom - 1 ? to : nextFrom}`)!;
    expect(gone.isConnected).toBe(false);
    // The tree ends up exactly as the snapshot, in the snapshot's order.
    expect(root.outerHTML).toBe(sanitizeMirror(RAIL(nextFrom, nextTo))!.outerHTML);

    // Only the rail's child list changed (one card out, one in) and the spacers' widths.
    const structural = records.filter((r) => r.type === 'childList');
    expect(structural.every((r) => r.target === rail)).toBe(true);
    expect(structural.flatMap((r) => Array.from(r.removedNodes))).toEqual([gone]);
    expect(structural.flatMap((r) => Array.from(r.addedNodes))).toEqual([added]);
    const touched = new Set(records.filter((r) => r.type !== 'childList').map((r) => r.target));
    expect(Array.from(touched).every((el) => (el as Element).classList.contains('spacer'))).toBe(true);
  });

  it.each([
    ['reversed', '<i k="a">1</i><i k="b">2</i><i k="c">3</i>', '<i k="c">3</i><i k="b">2</i><i k="a">1</i>', ['a', 'b', 'c']],
    [
      'mixed with unkeyed nodes',
      '<p>x</p><i k="a">1</i>t<i k="b">2</i>',
      '<i k="b">2b</i><p>y</p>u<i k="a">1</i><i k="n">new</i>',
      ['a', 'b'],
    ],
    ['a key on another element name', '<i k="a">1</i><i k="b">2</i>', '<b k="a">1</b><i k="b">2</i>', ['b']],
    ['a repeated key', '<i k="a">1</i><i k="a">2</i>', '<i k="a">1</i><i k="a">2</i><i k="a">3</i>', ['a']],
    ['keys leaving for plain children', '<i k="a">1</i><i k="b">2</i>', '<i>1</i><i>2</i>', []],
  ])('moves live children into the order of a snapshot with children %s', (_name, from, to, keptKeys) => {
    const html = (kids: string) => `<div class="layer"><div class="rail">${kids.replace(/ k="/g, ` ${MIRROR_KEY_ATTR}="`)}</div></div>`;
    const { container, root } = mirrorOf(html(from));
    const before = cardsByKey(root);
    patchMirror(container, sanitizeMirror(html(to)));
    expect(root.outerHTML).toBe(sanitizeMirror(html(to))!.outerHTML);
    const after = cardsByKey(root);
    for (const k of keptKeys) expect(after.get(k)).toBe(before.get(k));
  });

  it('keeps the focus mark and scroll offsets right by index after the cards moved', () => {
    const { container, root } = mirrorOf(RAIL(40, 101));
    const focusOf = (r: Element) => elementList(r).findIndex((el) => el.getAttribute(MIRROR_KEY_ATTR) === 'c:70');
    applyFocusMarks(root, focusOf(root));
    patchMirror(container, sanitizeMirror(RAIL(41, 102)));
    const next = sanitizeMirror(RAIL(41, 102))!;
    const railIndex = elementList(next).findIndex((el) => el.classList.contains('rail'));
    applyFocusMarks(root, focusOf(next));
    applyScroll(root, [[railIndex, 0, 9922]]);
    expect(root.querySelector(`[${FOCUS_ATTR}]`)!.getAttribute(MIRROR_KEY_ATTR)).toBe('c:70');
    expect(root.querySelector('.rail')!.scrollLeft).toBe(9922);
    expect(root.querySelectorAll(`[${FOCUS_ATTR}]`).length).toBe(1);
  });
});

describe('focus marks', () => {
  it('marks the focused element and every ancestor up to the root, and moves the marks with focus', () => {
    const { root } = mirrorOf('<div class="layer"><div class="rail"><button>a</button><button>b</button></div><p>x</p></div>');
    const list = elementList(root);
    const a = root.querySelectorAll('button')[0];
    const b = root.querySelectorAll('button')[1];
    applyFocusMarks(root, list.indexOf(a));
    expect(a.hasAttribute(FOCUS_ATTR)).toBe(true);
    expect([root, root.querySelector('.rail'), a].every((el) => el!.hasAttribute(FOCUS_IN_ATTR))).toBe(true);
    expect(root.querySelector('p')!.hasAttribute(FOCUS_IN_ATTR)).toBe(false);

    applyFocusMarks(root, list.indexOf(b));
    expect(a.hasAttribute(FOCUS_ATTR)).toBe(false);
    expect(a.hasAttribute(FOCUS_IN_ATTR)).toBe(false);
    expect(b.hasAttribute(FOCUS_ATTR)).toBe(true);

    applyFocusMarks(root, -1);
    expect(root.querySelectorAll(`[${FOCUS_ATTR}],[${FOCUS_IN_ATTR}]`).length).toBe(0);
    expect(root.hasAttribute(FOCUS_IN_ATTR)).toBe(false);
  });

  it('ignores an index beyond the list', () => {
    const { root } = mirrorOf('<div><p>a</p></div>');
    applyFocusMarks(root, 99);
    expect(root.querySelectorAll(`[${FOCUS_ATTR}]`).length).toBe(0);
  });
});

describe('scroll offsets', () => {
  it('applies offsets by index and returns elements no longer listed to 0', () => {
    const { root } = mirrorOf('<div><ul><li>a</li></ul><ol><li>b</li></ol></div>');
    const ul = root.querySelector('ul')!;
    const ol = root.querySelector('ol')!;
    const list = elementList(root);
    let scrolled = applyScroll(root, [
      [list.indexOf(ul), 120, 0],
      [list.indexOf(ol), 0, 484],
    ]);
    expect([ul.scrollTop, ol.scrollLeft]).toEqual([120, 484]);
    scrolled = applyScroll(root, [[list.indexOf(ol), 0, 726]], scrolled);
    expect([ul.scrollTop, ol.scrollLeft]).toEqual([0, 726]);
    expect(scrolled.has(ol) && !scrolled.has(ul)).toBe(true);
  });
});
