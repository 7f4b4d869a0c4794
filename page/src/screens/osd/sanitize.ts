// Cleaning of the mirrored player layer before the OSD window shows it. The markup comes from the
// main window, which draws names, titles and logo addresses taken from a provider's list, so it is
// treated as hostile: it is parsed into an inert document (no scripts run there and no images
// load) and a new tree is built from it that holds only elements and attributes on an allow-list.
// Nothing is ever serialised and parsed again, so the cleaned tree is exactly what gets inserted.
//
// The OSD page sends clicks back by element index, so the cleaned tree must count its elements
// the way the main window's layer does. An element that is not allowed is therefore not simply
// dropped: it becomes an empty, hidden placeholder with one hidden placeholder child for each
// element it contained, which keeps every later index in step.

const HTML_NS = 'http://www.w3.org/1999/xhtml';
const SVG_NS = 'http://www.w3.org/2000/svg';

/** Attribute names the OSD page sets itself; an incoming copy of them is never kept. */
export const FOCUS_ATTR = 'data-osd-focus';
export const FOCUS_IN_ATTR = 'data-osd-focus-in';
/** Marks the placeholder of an element that was not allowed. */
export const REMOVED_ATTR = 'data-osd-removed';

const HTML_ELEMENTS = new Set([
  'div',
  'span',
  'p',
  'section',
  'article',
  'aside',
  'header',
  'footer',
  'main',
  'nav',
  'figure',
  'figcaption',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'strong',
  'em',
  'b',
  'i',
  'u',
  's',
  'small',
  'mark',
  'sub',
  'sup',
  'abbr',
  'time',
  'br',
  'hr',
  'ul',
  'ol',
  'li',
  'dl',
  'dt',
  'dd',
  'table',
  'thead',
  'tbody',
  'tfoot',
  'tr',
  'th',
  'td',
  'caption',
  'img',
  'button',
  'label',
  'progress',
  'meter',
  'kbd',
  'code',
  'pre',
  'blockquote',
  'q',
  'bdi',
  'bdo',
  'wbr',
  'input',
]);

const SVG_ELEMENTS = new Set([
  'svg',
  'g',
  'path',
  'rect',
  'circle',
  'ellipse',
  'line',
  'polyline',
  'polygon',
  'text',
  'tspan',
  'defs',
  'lineargradient',
  'radialgradient',
  'stop',
  'clippath',
  'mask',
  'title',
  'desc',
]);

/** Attributes allowed on any element (besides `data-*` and `aria-*`). */
const COMMON_ATTRS = new Set(['class', 'style', 'role', 'title', 'hidden', 'dir', 'lang']);

const HTML_ATTRS: Record<string, ReadonlySet<string>> = {
  img: new Set(['src', 'alt', 'width', 'height', 'loading', 'decoding', 'referrerpolicy', 'draggable']),
  button: new Set(['disabled', 'type']),
  input: new Set(['type', 'value', 'min', 'max', 'step', 'disabled', 'readonly', 'checked']),
  progress: new Set(['value', 'max']),
  meter: new Set(['value', 'min', 'max', 'low', 'high', 'optimum']),
  td: new Set(['colspan', 'rowspan']),
  th: new Set(['colspan', 'rowspan', 'scope']),
  time: new Set(['datetime']),
  ol: new Set(['start', 'reversed']),
  li: new Set(['value']),
};

/** Input types that cannot submit, open a picker or load anything. */
const INPUT_TYPES = new Set(['range', 'checkbox', 'radio', 'text', 'search', 'number']);

const SVG_ATTRS = new Set([
  'viewbox',
  'width',
  'height',
  'x',
  'y',
  'x1',
  'y1',
  'x2',
  'y2',
  'cx',
  'cy',
  'r',
  'rx',
  'ry',
  'd',
  'points',
  'fill',
  'fill-rule',
  'fill-opacity',
  'clip-rule',
  'stroke',
  'stroke-width',
  'stroke-linecap',
  'stroke-linejoin',
  'stroke-opacity',
  'stroke-dasharray',
  'stroke-dashoffset',
  'opacity',
  'transform',
  'text-anchor',
  'font-size',
  'font-weight',
  'font-family',
  'dominant-baseline',
  'offset',
  'stop-color',
  'stop-opacity',
  'gradientunits',
  'gradienttransform',
  'preserveaspectratio',
  'focusable',
  'xmlns',
  'vector-effect',
  'dx',
  'dy',
]);

/** Lower case, with everything at or below the space character taken out. */
function squeezed(value: string): string {
  // eslint-disable-next-line no-control-regex -- control characters are what it takes out
  return value.replace(/[\u0000-\u0020\u007f-\u00a0\u1680\u180e\u2000-\u200f\u2028\u2029\u205f\u3000\ufeff]+/g, '').toLowerCase();
}

/** The rule every attribute must pass whatever the allow-list says. */
function forbiddenAttr(name: string, value: string): boolean {
  if (/^on/i.test(name)) return true;
  return /^\s*javascript:/i.test(value) || squeezed(value).startsWith('javascript:');
}

/**
 * True for an image address the mirror may load: http, https, a raster data image, a blob, or an
 * address relative to the page. The check runs on the value with blanks and controls removed, the
 * way a URL parser reads it, so "java\tscript:" counts as "javascript:".
 */
export function isSafeImageUrl(value: string): boolean {
  const v = squeezed(value);
  if (v === '') return false;
  const scheme = /^([a-z][a-z0-9+.-]*):/.exec(v);
  if (!scheme) return !v.startsWith('//') && !v.includes(':');
  switch (scheme[1]) {
    case 'http':
    case 'https':
    case 'blob':
      return true;
    case 'data':
      return /^data:image\/(png|jpe?g|gif|webp|avif|bmp);/.test(v);
    default:
      return false;
  }
}

/**
 * Inline style that could load a script binding, evaluate an expression in some engine, or load
 * anything at all: a url() (or image-set()) would have the OSD window ask for an address through
 * the host's fetch scheme, which the OSD page's images may use. The player's layer needs none.
 */
function unsafeStyle(value: string): boolean {
  const v = squeezed(value.replace(/\\/g, ''));
  return (
    v.includes('javascript:') ||
    v.includes('expression(') ||
    v.includes('-moz-binding') ||
    v.includes('behavior:') ||
    v.includes('url(') ||
    v.includes('image-set(') ||
    v.includes('@import')
  );
}

function allowedAttr(el: Element, svg: boolean, name: string, value: string): boolean {
  const n = name.toLowerCase();
  if (forbiddenAttr(n, value)) return false;
  if (n === FOCUS_ATTR || n === FOCUS_IN_ATTR || n === REMOVED_ATTR) return false;
  if (n === 'style') return !unsafeStyle(value);
  if (n.startsWith('data-') || n.startsWith('aria-')) return /^[a-z0-9_.:-]+$/.test(n);
  if (COMMON_ATTRS.has(n)) return true;
  if (svg) return SVG_ATTRS.has(n);
  const tag = el.localName;
  if (!HTML_ATTRS[tag]?.has(n)) return false;
  if (tag === 'img' && n === 'src') return isSafeImageUrl(value);
  if (tag === 'input' && n === 'type') return INPUT_TYPES.has(value.trim().toLowerCase());
  if (tag === 'button' && n === 'type') return value.trim().toLowerCase() === 'button';
  return true;
}

function elementAllowed(el: Element, inSvg: boolean): boolean {
  const tag = el.localName.toLowerCase();
  if (inSvg) return el.namespaceURI === SVG_NS && SVG_ELEMENTS.has(tag);
  if (el.namespaceURI === SVG_NS) return tag === 'svg';
  if (el.namespaceURI !== HTML_NS || !HTML_ELEMENTS.has(tag)) return false;
  // An input that could submit or pick a file is no longer an input.
  if (tag === 'input') {
    const type = (el.getAttribute('type') ?? 'text').trim().toLowerCase();
    return INPUT_TYPES.has(type);
  }
  return true;
}

function placeholder(out: Document, src: Element): Element {
  const ph = out.createElementNS(HTML_NS, 'span');
  ph.setAttribute(REMOVED_ATTR, '');
  ph.setAttribute('hidden', '');
  const count = src.getElementsByTagName('*').length;
  for (let i = 0; i < count; i++) {
    const child = out.createElementNS(HTML_NS, 'span');
    child.setAttribute('hidden', '');
    ph.appendChild(child);
  }
  return ph;
}

function copyElement(out: Document, src: Element, inSvg: boolean): Element {
  if (!elementAllowed(src, inSvg)) return placeholder(out, src);
  const svg = src.namespaceURI === SVG_NS;
  const el = out.createElementNS(svg ? SVG_NS : HTML_NS, svg ? src.localName : src.localName.toLowerCase());
  for (const attr of Array.from(src.attributes)) {
    // Namespaced attributes (xlink:href and friends) are never needed by the player's layer.
    if (attr.namespaceURI && attr.namespaceURI !== 'http://www.w3.org/2000/xmlns/') continue;
    if (attr.name === 'xmlns') continue;
    // SVG attribute names keep their case (viewBox); the parser already gave HTML ones lower case.
    if (allowedAttr(src, svg, attr.name, attr.value)) el.setAttribute(attr.name, attr.value);
  }
  for (const node of Array.from(src.childNodes)) {
    if (node.nodeType === 1) el.appendChild(copyElement(out, node as Element, svg));
    else if (node.nodeType === 3) el.appendChild(out.createTextNode((node as Text).data));
    // Comments, processing instructions and CDATA carry nothing the mirror needs.
  }
  return el;
}

let inertDoc: Document | null = null;

/** A document without a browsing context: nothing inserted into it runs or loads. */
export function inertDocument(): Document {
  if (!inertDoc) inertDoc = document.implementation.createHTMLDocument('');
  return inertDoc;
}

/**
 * Parses the markup of a mirrored layer and answers a clean copy of its first element, owned by
 * an inert document (the caller imports what it needs into the live page), or null when there is
 * no element in it.
 */
export function sanitizeMirror(html: string): Element | null {
  if (typeof html !== 'string' || html === '') return null;
  const parsed = new DOMParser().parseFromString('<!DOCTYPE html><body>' + html, 'text/html');
  const first = parsed.body?.firstElementChild;
  if (!first) return null;
  return copyElement(inertDocument(), first, false);
}

/** The element list of a layer: the layer itself, then all its descendants in document order. */
export function elementList(root: Element): Element[] {
  return [root, ...Array.from(root.getElementsByTagName('*'))];
}
