// Page-side instruments of the OSD mirror benchmark, injected only in benchmark runs (through the
// host's test script hook, after the bridge, before the page's own scripts); the shipped page
// carries none of it. Times are wall-clock milliseconds (performance.timeOrigin +
// performance.now()), comparable across the two web views and with the runner's clock.
//
// Main window:
//   - every animation-frame callback that reads the player layer's outerHTML is a mirror snapshot:
//     its whole duration (the snapshot walk, the compare, the send), the outerHTML read and the
//     send call within it, and the payload it sent (none when the snapshot equalled the last);
//   - per arrow key while the channel strip is open: keydown, the card that took the focus, the
//     next painted frame.
// OSD window:
//   - every "osd-oglinda" message: arrival and the handler's duration (sanitise, patch, marks);
//   - every new focus mark on a strip card: the moment it was set, the next animation frame, and
//     the task right after that frame (WebKit paints right after the frame callbacks, before it
//     runs the next task: that moment counts as painted).
// Reports go out in small batches only while nothing is being timed.
(() => {
  const wall = () => performance.timeOrigin + performance.now();
  const rafOrig = window.requestAnimationFrame.bind(window);
  const afterFrame = (fn) => rafOrig(() => {
    const frame = wall();
    setTimeout(() => fn(frame, wall()), 0);
  });
  const r1 = (v) => Math.round(v * 10) / 10;
  const chunked = (label, items, per) => {
    for (let i = 0; i < items.length; i += per) report(label, items.slice(i, i + per));
  };

  if (__label === 'main') {
    const snaps = [];
    let cur = null;
    window.requestAnimationFrame = function (cb) {
      return rafOrig(function (ts) {
        const rec = { at: wall(), t0: performance.now(), layer: false, htmlMs: 0, sendMs: 0, payload: null };
        const outer = cur;
        cur = rec;
        try {
          return cb(ts);
        } finally {
          cur = outer;
          if (rec.layer) {
            rec.ms = performance.now() - rec.t0;
            snaps.push(rec);
          }
        }
      });
    };
    const desc = Object.getOwnPropertyDescriptor(Element.prototype, 'outerHTML');
    Object.defineProperty(Element.prototype, 'outerHTML', {
      configurable: true,
      enumerable: desc.enumerable,
      set: desc.set,
      get() {
        if (!cur || !this.hasAttribute('data-player-layer')) return desc.get.call(this);
        const t = performance.now();
        const v = desc.get.call(this);
        cur.layer = true;
        cur.htmlMs += performance.now() - t;
        return v;
      },
    });
    const an = window.appNative;
    const sendOrig = an.send;
    an.send = function (name, payload) {
      if (name !== 'osd-oglinda' || !cur) return sendOrig.apply(this, arguments);
      const t = performance.now();
      try {
        return sendOrig.apply(this, arguments);
      } finally {
        cur.sendMs += performance.now() - t;
        cur.payload = payload;
      }
    };

    const keys = [];
    let pending = null;
    const stripOpen = () => !!document.querySelector('[data-player-layer] [data-strip-card]');
    window.addEventListener('keydown', (e) => {
      if ((e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') || !stripOpen()) return;
      const a = document.activeElement;
      pending = { kd: wall(), from: a ? a.getAttribute('data-strip-card') : null, card: null, focus: 0, paint: 0 };
      keys.push(pending);
    }, true);
    document.addEventListener('focusin', (e) => {
      if (!pending || pending.focus) return;
      const card = e.target && e.target.getAttribute ? e.target.getAttribute('data-strip-card') : null;
      if (card === null) return;
      const rec = pending;
      rec.focus = wall();
      rec.card = Number(card);
      afterFrame((frame, painted) => { rec.paint = painted; });
    }, true);

    let sentKeys = 0;
    let sentSnaps = 0;
    let lastStrip = null;
    setInterval(() => {
      const open = stripOpen();
      if (open !== lastStrip) {
        lastStrip = open;
        const title = document.querySelector('[data-player-layer] .strip__title');
        report('strip', { open, at: Math.round(wall()), title: title ? title.textContent : null });
      }
      if (pending && wall() - pending.kd < 700) return;
      const doneKeys = keys.slice(sentKeys);
      if (doneKeys.length && doneKeys.every((k) => k.paint || wall() - k.kd > 2000)) {
        // [keydown, card (-1: none), focus - keydown, painted - keydown]
        chunked('keys', doneKeys.map((k) => [r1(k.kd), k.card ?? -1, k.focus ? r1(k.focus - k.kd) : -1, k.paint ? r1(k.paint - k.kd) : -1]), 8);
        sentKeys = keys.length;
      }
      if (snaps.length > sentSnaps) {
        const enc = new TextEncoder();
        // [frame start, callback ms, outerHTML ms, send ms, payload bytes (0: nothing sent),
        //  focus index, scroll triples, scroll signature]
        chunked('snaps', snaps.slice(sentSnaps).map((s) => {
          const p = s.payload;
          return [r1(s.at), r1(s.ms), r1(s.htmlMs), r1(s.sendMs), p ? enc.encode(JSON.stringify(p)).length : 0,
            p ? p.focus : -2, p ? p.scroll.length : -1, p ? p.scroll.map((t) => t.join(':')).join(',').slice(0, 60) : ''];
        }), 4);
        for (let i = sentSnaps; i < snaps.length; i++) snaps[i].payload = null;
        sentSnaps = snaps.length;
      }
    }, 250);
  }

  if (__label === 'osd') {
    const msgs = [];
    const marks = [];
    const an = window.appNative;
    const onOrig = an.on;
    an.on = function (name, cb) {
      if (name !== 'osd-oglinda') return onOrig.apply(this, arguments);
      return onOrig.call(this, name, function (payload) {
        const at = wall();
        const t = performance.now();
        inMsg = { parseMs: 0 };
        try {
          return cb(payload);
        } finally {
          msgs.push([r1(at), r1(performance.now() - t), payload && typeof payload.html === 'string' ? payload.html.length : -1, r1(inMsg.parseMs)]);
          inMsg = null;
        }
      });
    };
    // The markup's parse inside the handler, timed on its own.
    let inMsg = null;
    const parseOrig = DOMParser.prototype.parseFromString;
    DOMParser.prototype.parseFromString = function () {
      if (!inMsg) return parseOrig.apply(this, arguments);
      const t = performance.now();
      try {
        return parseOrig.apply(this, arguments);
      } finally {
        inMsg.parseMs += performance.now() - t;
      }
    };
    // The mark can stay on the same element while the patch gives it the next card's attributes
    // (the rail draws only the cards near the focus, and the patch works by position), so the
    // card under the mark is read after every change of either attribute.
    let shown = null;
    const mo = new MutationObserver(() => {
      const el = document.querySelector('.osd-mirror [data-osd-focus][data-strip-card]');
      const card = el ? Number(el.getAttribute('data-strip-card')) : null;
      if (card === shown) return;
      shown = card;
      if (card === null) return;
      const rec = { card, mark: wall(), frame: 0, paint: 0 };
      marks.push(rec);
      afterFrame((frame, painted) => {
        rec.frame = frame;
        rec.paint = painted;
      });
    });
    mo.observe(document, { subtree: true, attributes: true, attributeFilter: ['data-osd-focus', 'data-strip-card'], childList: true });
    let sentMsgs = 0;
    let sentMarks = 0;
    setInterval(() => {
      const last = marks.at(-1);
      if (last && wall() - last.mark < 700) return;
      const done = marks.slice(sentMarks);
      if (done.length && done.every((m) => m.paint || wall() - m.mark > 2000)) {
        // [card, mark set, next frame - mark, painted - mark]
        chunked('marks', done.map((m) => [m.card, r1(m.mark), m.frame ? r1(m.frame - m.mark) : -1, m.paint ? r1(m.paint - m.mark) : -1]), 10);
        sentMarks = marks.length;
      }
      if (msgs.length > sentMsgs) {
        // [arrival, handler ms, markup length, parse ms]
        chunked('msgs', msgs.slice(sentMsgs), 12);
        sentMsgs = msgs.length;
      }
    }, 250);
  }
})();
