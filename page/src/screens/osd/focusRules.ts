// The OSD window never has focus (it is a non-activating window, and its mirror holds no real
// focus anyway), so the page's ":focus" looks are copied into a style sheet of their own with the
// pseudo-classes replaced by the two attributes the mirror sets on the element the main window
// has focused and on its ancestors.

import { FOCUS_ATTR, FOCUS_IN_ATTR } from './sanitize';

const FOCUS_PSEUDO = /:focus(-within|-visible)?(?![\w-])/g;

/** ":focus-within" becomes the focus-within attribute; ":focus" and ":focus-visible" the focus one. */
export function rewriteFocusSelector(text: string): string {
  return text.replace(FOCUS_PSEUDO, (_m, suffix: string | undefined) => (suffix === '-within' ? `[${FOCUS_IN_ATTR}]` : `[${FOCUS_ATTR}]`));
}

interface RuleLike {
  type: number;
  cssText: string;
  selectorText?: string;
  cssRules?: ArrayLike<RuleLike>;
  conditionText?: string;
  media?: { mediaText: string };
}

const STYLE_RULE = 1;
const MEDIA_RULE = 4;
const SUPPORTS_RULE = 12;

function rulesOf(holder: { cssRules?: ArrayLike<RuleLike> }): RuleLike[] {
  try {
    return holder.cssRules ? Array.from(holder.cssRules) : [];
  } catch {
    // A sheet from another origin refuses to list its rules; it holds none of ours.
    return [];
  }
}

function collect(rules: RuleLike[], out: string[]): void {
  for (const rule of rules) {
    if (rule.type === STYLE_RULE) {
      const sel = rule.selectorText ?? '';
      if (!sel.includes(':focus')) continue;
      // Only the selector is rewritten; the declarations stay exactly as written.
      const body = rule.cssText.startsWith(sel) ? rule.cssText.slice(sel.length) : rule.cssText.slice(rule.cssText.indexOf('{'));
      out.push(rewriteFocusSelector(sel) + (body.startsWith(' ') ? body : ' ' + body));
    } else if (rule.type === MEDIA_RULE || rule.type === SUPPORTS_RULE) {
      const inner: string[] = [];
      collect(rulesOf(rule), inner);
      if (inner.length === 0) continue;
      const condition = rule.type === MEDIA_RULE ? (rule.media?.mediaText ?? rule.conditionText ?? '') : (rule.conditionText ?? '');
      out.push(`${rule.type === MEDIA_RULE ? '@media' : '@supports'} ${condition} {\n${inner.join('\n')}\n}`);
    }
  }
}

/** The rewritten focus rules of the given style sheets, as style sheet text. */
export function focusRulesText(sheets: ArrayLike<{ cssRules?: ArrayLike<RuleLike> } | CSSStyleSheet>): string {
  const out: string[] = [];
  for (const sheet of Array.from(sheets)) collect(rulesOf(sheet as { cssRules?: ArrayLike<RuleLike> }), out);
  return out.join('\n');
}

const STYLE_ID = 'osd-focus-rules';

/** Writes (or rewrites) the copied focus rules into the page's own style element. */
export function installFocusRules(doc: Document = document): void {
  let style = doc.getElementById(STYLE_ID) as HTMLStyleElement | null;
  const sheets = Array.from(doc.styleSheets).filter((s) => s.ownerNode !== style);
  const text = focusRulesText(sheets);
  if (!style) {
    style = doc.createElement('style');
    style.id = STYLE_ID;
    doc.head.appendChild(style);
  }
  if (style.textContent !== text) style.textContent = text;
}
