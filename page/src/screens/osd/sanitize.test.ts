import { afterEach, describe, expect, it } from 'vitest';
import { OsdMirror } from './mirror';
import { elementList, isSafeImageUrl, REMOVED_ATTR, sanitizeMirror } from './sanitize';

// A payload that runs marks the body (inline handlers and scripts run in the document's own
// script context, whose global object is not the test's; the document is the same).
const ran = (): string | undefined => document.body.dataset.xss;

// Every payload tries to mark the document's body. Each is placed inside a layer the way a provider's name
// or logo address could end up in the player's markup.
const PAYLOADS: Array<[string, string]> = [
  ['event handler on an image', '<img src=x onerror="document.body.dataset.xss=1">'],
  ['event handler in odd case', '<IMG SRC=x OnErRoR=document.body.dataset.xss=1>'],
  ['event handler after slashes', '<img/src=x/onerror=document.body.dataset.xss=1>'],
  ['event handler with a line break before the equals sign', '<img src=x onerror\n=document.body.dataset.xss=1>'],
  ['click handler on a div', '<div onclick="document.body.dataset.xss=1">name</div>'],
  ['focus handler with autofocus', '<button autofocus onfocus="document.body.dataset.xss=1">b</button>'],
  ['toggle handler on details', '<details open ontoggle="document.body.dataset.xss=1"><summary>s</summary></details>'],
  ['animation handler', '<div style="animation:x 1s" onanimationstart="document.body.dataset.xss=1">a</div>'],
  ['script element', '<script>document.body.dataset.xss=1</script>'],
  ['script inside svg', '<svg><script>document.body.dataset.xss=1</script></svg>'],
  ['svg load handler', '<svg onload="document.body.dataset.xss=1"><rect width="1" height="1"/></svg>'],
  ['svg link with xlink:href', '<svg><a xlink:href="javascript:document.body.dataset.xss=1"><text>t</text></a></svg>'],
  [
    'svg animate setting an href',
    '<svg><a><animate attributeName="href" values="javascript:document.body.dataset.xss=1"/><text>t</text></a></svg>',
  ],
  ['svg set of an event attribute', '<svg><set attributeName="onmouseover" to="document.body.dataset.xss=1"/></svg>'],
  ['svg foreignObject with html', '<svg><foreignObject><img src=x onerror="document.body.dataset.xss=1"></foreignObject></svg>'],
  ['svg use of an outside document', "<svg><use href=\"data:image/svg+xml,<svg id='x' onload='document.body.dataset.xss=1'/>#x\"/></svg>"],
  ['iframe with srcdoc', '<iframe srcdoc="<script>parent.document.body.dataset.xss=1</script>"></iframe>'],
  ['iframe with a javascript source', '<iframe src="javascript:parent.document.body.dataset.xss=1"></iframe>'],
  ['object with data', '<object data="javascript:document.body.dataset.xss=1"></object>'],
  ['embed with a source', '<embed src="javascript:document.body.dataset.xss=1">'],
  ['math with an href', '<math href="javascript:document.body.dataset.xss=1"><mi>x</mi></math>'],
  ['math namespace confusion', '<math><mtext><table><mglyph><style><img src=x onerror="document.body.dataset.xss=1">'],
  [
    'math annotation holding html',
    '<math><annotation-xml encoding="text/html"><img src=x onerror="document.body.dataset.xss=1"></annotation-xml></math>',
  ],
  ['link with javascript in odd case and blanks', '<a href=" JaVaScRiPt:document.body.dataset.xss=1">x</a>'],
  ['link with entity-encoded javascript', '<a href="&#106;&#97;&#118;&#97;script&#58;document.body.dataset.xss=1">x</a>'],
  ['link with a tab inside the scheme', '<a href="java&#x09;script:document.body.dataset.xss=1">x</a>'],
  ['link with a named colon entity', '<a href="javascript&colon;document.body.dataset.xss=1">x</a>'],
  ['image with a javascript source after blanks', '<img src="  javascript:document.body.dataset.xss=1">'],
  ['image with an html data source', '<img src="data:text/html,<script>document.body.dataset.xss=1</script>">'],
  ['image evaluating its own source', '<img src="x:document.body.dataset.xss=1" onerror="eval(src)">'],
  ['style with a javascript url', '<div style="background:url(javascript:document.body.dataset.xss=1)">s</div>'],
  ['style with an escaped expression', '<div style="width:ex\\pression(document.body.dataset.xss=1)">s</div>'],
  ['form action', '<form action="javascript:document.body.dataset.xss=1"><button>go</button></form>'],
  ['button form action', '<button formaction="javascript:document.body.dataset.xss=1">go</button>'],
  ['image input with an error handler', '<input type="image" src="x" onerror="document.body.dataset.xss=1">'],
  ['base element', '<base href="javascript:document.body.dataset.xss=1//">'],
  ['meta refresh', '<meta http-equiv="refresh" content="0;url=javascript:document.body.dataset.xss=1">'],
  ['video source error', '<video><source src="x" onerror="document.body.dataset.xss=1"></video>'],
  ['audio error', '<audio src="x" onerror="document.body.dataset.xss=1"></audio>'],
  ['template content', '<template><img src=x onerror="document.body.dataset.xss=1"></template>'],
  ['noscript breakout', '<noscript><p title="</noscript><img src=x onerror=document.body.dataset.xss=1>"></noscript>'],
  ['textarea breakout', '<textarea><img src=x onerror="document.body.dataset.xss=1"></textarea>'],
  ['title breakout', '<title><img src=x onerror="document.body.dataset.xss=1"></title>'],
  ['split script tags', '<<script>script>document.body.dataset.xss=1<</script>/script>'],
  ['nested script tags', '<scr<script>ipt>document.body.dataset.xss=1</scr</script>ipt>'],
  ['unclosed attribute swallowing markup', '<div title="x><img src=x onerror=document.body.dataset.xss=1>">t</div>'],
  ['data attribute holding javascript', '<div data-go="javascript:document.body.dataset.xss=1">d</div>'],
  ['channel name that closes the markup', '&quot;&gt;&lt;script&gt;document.body.dataset.xss=1&lt;/script&gt;'],
];

const EXECUTABLE_TAGS = new Set([
  'script',
  'iframe',
  'object',
  'embed',
  'frame',
  'frameset',
  'base',
  'meta',
  'link',
  'form',
  'math',
  'foreignobject',
  'use',
  'animate',
  'set',
  'a',
  'template',
  'noscript',
  'video',
  'audio',
  'source',
]);

const EVENTS = ['click', 'error', 'load', 'focus', 'mouseover', 'toggle', 'animationstart', 'input', 'change'];

function layer(inner: string): string {
  return `<div data-player-layer="" class="layer"><div data-osd-sari=""></div>${inner}</div>`;
}

function fireEverything(root: Element): void {
  for (const el of elementList(root)) {
    for (const type of EVENTS) el.dispatchEvent(new Event(type, { bubbles: false }));
  }
}

function flush(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

afterEach(() => {
  delete document.body.dataset.xss;
  document.body.replaceChildren();
});

describe('the mirror sanitiser', () => {
  it('runs what a raw payload carries when inserted unsanitised, so the check below can see execution', async () => {
    const box = document.createElement('div');
    document.body.appendChild(box);
    box.innerHTML = layer('<img src=x onerror="document.body.dataset.xss=1">');
    fireEverything(box.firstElementChild!);
    await flush();
    expect(ran()).toBe('1');
  });

  it.each(PAYLOADS)('leaves nothing executable of %s', async (_name, payload) => {
    const clean = sanitizeMirror(layer(payload));
    expect(clean).not.toBeNull();
    for (const el of elementList(clean!)) {
      expect(EXECUTABLE_TAGS.has(el.localName.toLowerCase())).toBe(false);
      for (const attr of Array.from(el.attributes)) {
        expect(attr.name.toLowerCase().startsWith('on')).toBe(false);
        // eslint-disable-next-line no-control-regex -- browsers ignore control characters inside a URL scheme
        expect(attr.value.replace(/[\s\u0000-\u001f]/g, '').toLowerCase()).not.toContain('javascript:');
        expect(['href', 'xlink:href', 'srcdoc', 'action', 'formaction', 'data', 'srcset', 'poster']).not.toContain(attr.name.toLowerCase());
      }
    }

    // And in the live page: the OSD mirror shows it, every element gets every event, nothing runs.
    const box = document.createElement('div');
    document.body.appendChild(box);
    const mirror = new OsdMirror(box, { send: () => {} });
    mirror.show({ html: layer(payload), focus: -1, scroll: [] });
    fireEverything(box.firstElementChild!);
    await flush();
    expect(ran()).toBeUndefined();
    mirror.dispose();
  });

  it('keeps the element count of the layer, so indexes still match after a removed element', () => {
    const html = layer('<span>a</span><iframe><b>1</b></iframe><object><p><i>x</i></p></object><button class="after">b</button>');
    const parsed = new DOMParser().parseFromString(html, 'text/html').body.firstElementChild!;
    const clean = sanitizeMirror(html)!;
    const rawList = elementList(parsed);
    const cleanList = elementList(clean);
    expect(cleanList.length).toBe(rawList.length);
    const i = rawList.findIndex((el) => el.classList.contains('after'));
    expect(cleanList[i].localName).toBe('button');
    expect(cleanList[i].getAttribute('class')).toBe('after');
    expect(clean.querySelectorAll(`[${REMOVED_ATTR}]`).length).toBe(2);
  });

  it('shows a hostile channel name as its text', () => {
    const clean = sanitizeMirror(layer('<div class="band-title">&lt;img src=x onerror=alert(1)&gt; Sport &amp; News</div>'))!;
    expect(clean.querySelector('.band-title')!.textContent).toBe('<img src=x onerror=alert(1)> Sport & News');
    expect(clean.querySelector('img')).toBeNull();
  });

  it('keeps what the player layer needs: classes, styles, data and aria attributes, logos and icons', () => {
    const clean = sanitizeMirror(
      layer(
        '<div class="strip" style="transform: translateX(-242px)" data-sn="" data-glow="2" aria-label="Channels">' +
          '<img class="logo" src="https://cdn.example/logo.png" alt="One">' +
          '<svg class="icon" viewBox="0 0 24 24" stroke-width="2"><path d="M1 1L2 2"></path><text x="12">4</text></svg>' +
          '</div>',
      ),
    )!;
    const strip = clean.querySelector('.strip')!;
    expect(strip.getAttribute('style')).toContain('translateX(-242px)');
    expect(strip.hasAttribute('data-sn')).toBe(true);
    expect(strip.getAttribute('data-glow')).toBe('2');
    expect(strip.getAttribute('aria-label')).toBe('Channels');
    expect(clean.querySelector('img')!.getAttribute('src')).toBe('https://cdn.example/logo.png');
    const svg = clean.querySelector('svg')!;
    expect(svg.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.querySelector('path')!.getAttribute('d')).toBe('M1 1L2 2');
  });

  it('loads nothing through style: style elements and url() in style attributes are dropped', () => {
    const clean = sanitizeMirror(
      layer(
        '<style>.band{background:url(https://tracker.example/a.png)}</style>' +
          '<div class="a" style="background-image: URL( \'https://tracker.example/b.png\' )">a</div>' +
          '<div class="b" style="background:image-set(\'https://tracker.example/c.png\' 1x)">b</div>' +
          '<div class="c" style="width: 42%">c</div>',
      ),
    )!;
    expect(clean.querySelector('style')).toBeNull();
    expect(clean.querySelector(`[${REMOVED_ATTR}]`)).not.toBeNull();
    expect(clean.querySelector('.a')!.hasAttribute('style')).toBe(false);
    expect(clean.querySelector('.b')!.hasAttribute('style')).toBe(false);
    expect(clean.querySelector('.c')!.getAttribute('style')).toBe('width: 42%');
    expect(clean.outerHTML).not.toContain('tracker.example');
  });

  it('answers null for empty or element-free markup', () => {
    expect(sanitizeMirror('')).toBeNull();
    expect(sanitizeMirror('just text')).toBeNull();
  });
});

describe('image addresses in the mirror', () => {
  it.each([
    ['https://cdn.example/a.png', true],
    ['http://10.1.1.1/a.png', true],
    ['blob:ovz://localhost/1234', true],
    ['data:image/png;base64,AAAA', true],
    ['./assets/logo.png', true],
    ['data:image/svg+xml;base64,AAAA', false],
    ['data:text/html,<script>', false],
    [' javascript:alert(1)', false],
    ['java\tscript:alert(1)', false],
    ['vbscript:msgbox', false],
    ['//evil.example/a.png', false],
    ['', false],
  ])('%s is allowed: %s', (url, ok) => {
    expect(isSafeImageUrl(url)).toBe(ok);
  });
});
