import { afterEach, describe, expect, it } from 'vitest';
import { focusRulesText, installFocusRules, rewriteFocusSelector } from './focusRules';

afterEach(() => {
  document.head.replaceChildren();
});

function sheet(css: string): void {
  const style = document.createElement('style');
  style.textContent = css;
  document.head.appendChild(style);
}

describe('rewriting focus selectors', () => {
  it.each([
    ['[data-sn]:focus', '[data-sn][data-osd-focus]'],
    ['[data-sn]:focus-visible', '[data-sn][data-osd-focus]'],
    ['.rail:focus-within .card', '.rail[data-osd-focus-in] .card'],
    ['.tile:not(:focus)', '.tile:not([data-osd-focus])'],
    ['.a:focus, .b:focus-within > .c:focus-visible', '.a[data-osd-focus], .b[data-osd-focus-in] > .c[data-osd-focus]'],
    ['.focused-card:hover', '.focused-card:hover'],
  ])('%s becomes %s', (from, to) => {
    expect(rewriteFocusSelector(from)).toBe(to);
  });
});

describe('copying the focus rules of the page', () => {
  it('copies only rules that mention focus, keeps their media queries and their declarations', () => {
    sheet(
      '.btn { color: red; }\n' +
        '[data-sn]:focus { outline: 3px solid rgb(52, 211, 153); }\n' +
        '@media (max-width: 1280px) { .card:focus-within { transform: scale(1.05); } .card { margin: 0; } }\n' +
        '@media print { .x { color: blue; } }',
    );
    const text = focusRulesText(document.styleSheets);
    expect(text).toContain('[data-sn][data-osd-focus] {');
    expect(text).toContain('outline: 3px solid');
    expect(text).toMatch(/@media \(max-width: 1280px\) \{\s*\.card\[data-osd-focus-in\] \{\s*transform: scale\(1\.05\);\s*\}\s*\}/);
    expect(text).not.toContain('.btn');
    expect(text).not.toContain('print');
    expect(text).not.toContain(':focus');
  });

  it('installs the copy once and leaves it out of the next copy', () => {
    sheet('.a:focus { color: red; }');
    installFocusRules();
    installFocusRules();
    const styles = document.querySelectorAll('#osd-focus-rules');
    expect(styles.length).toBe(1);
    expect(styles[0].textContent!.match(/data-osd-focus/g)!.length).toBe(1);
  });
});
