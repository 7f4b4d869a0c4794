import { describe, expect, it } from 'vitest';
import { applyFocusMarks, applyScroll, patchMirror } from './patch';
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
    const again = patchMirror(container, sanitizeMirror(STRIP('Channels 3', ['one', 'two', 'three']).replace('class="card" data-i="1"', 'class="card on" data-i="1"')))!;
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
    let scrolled = applyScroll(root, [[list.indexOf(ul), 120, 0], [list.indexOf(ol), 0, 484]]);
    expect([ul.scrollTop, ol.scrollLeft]).toEqual([120, 484]);
    scrolled = applyScroll(root, [[list.indexOf(ol), 0, 726]], scrolled);
    expect([ul.scrollTop, ol.scrollLeft]).toEqual([0, 726]);
    expect(scrolled.has(ol) && !scrolled.has(ul)).toBe(true);
  });
});
