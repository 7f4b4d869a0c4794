// Page-side instruments of the big-list benchmark, injected only in benchmark runs (through the
// host's test script hook, after the bridge, before the page's own scripts). Times are wall-clock
// milliseconds (performance.timeOrigin + performance.now()), comparable with the runner's clock.
//   - every gap between two animation frames longer than 34 ms (two 60 Hz frames): the main
//     thread was busy, or nothing could be painted, for that long;
//   - the moment the last live-streams answer of the panel had been read whole (its text());
//   - Enter on the Live TV tile, and the first frame painted with channel rows in it;
//   - per arrow key in the channel list: keydown, the focus change it caused, the next painted frame.
// A frame counts as painted when a task queued from its animation-frame callback runs: WebKit
// paints right after those callbacks, before it runs the next task.
if (__label === 'main') {
  const wall = () => performance.timeOrigin + performance.now();
  const afterPaint = (fn) => requestAnimationFrame(() => setTimeout(() => fn(wall()), 0));
  const out = { gaps: [], keys: [], data: [], enter: null, rows: null };
  let sent = { gaps: 0, keys: 0, data: 0, enter: false, rows: false };

  let last = 0;
  const frame = () => {
    const now = wall();
    if (last && now - last > 34) out.gaps.push([Math.round(last), Math.round(now - last)]);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);

  const text = Response.prototype.text;
  Response.prototype.text = function () {
    const url = decodeURIComponent(this.url || '');
    const started = wall();
    const p = text.call(this);
    if (url.includes('get_live_streams')) {
      p.then((body) => out.data.push({ started: Math.round(started), at: Math.round(wall()), bytes: body.length }));
    }
    return p;
  };

  const watchRows = (enterAt) => {
    const seen = () => document.querySelector('.lv-ch');
    const done = () =>
      afterPaint((at) => {
        out.rows = { at: Math.round(at), enterAt: Math.round(enterAt), count: document.querySelectorAll('.lv-ch').length };
      });
    if (seen()) return done();
    const mo = new MutationObserver(() => {
      if (seen()) {
        mo.disconnect();
        done();
      }
    });
    mo.observe(document.body, { childList: true, subtree: true });
  };

  let pending = null;
  window.addEventListener(
    'keydown',
    (e) => {
      const now = wall();
      const active = document.activeElement;
      const id = active ? active.getAttribute('data-sn-id') || '' : '';
      if (e.key === 'Enter' && id === 'home-live' && !out.enter) {
        out.enter = Math.round(now);
        watchRows(now);
        return;
      }
      if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && out.rows) {
        pending = { kd: now, from: id, focus: 0, paint: 0, to: '' };
        out.keys.push(pending);
        const rec = pending;
        // A key that moves nothing (the list's end) still gets its frame: it shows no change.
        afterPaint((at) => {
          if (!rec.paint) rec.paint = at;
        });
      }
    },
    true,
  );
  document.addEventListener(
    'focusin',
    (e) => {
      if (!pending || pending.focus) return;
      const rec = pending;
      rec.focus = wall();
      rec.to = (e.target && e.target.getAttribute && e.target.getAttribute('data-sn-id')) || '';
      // The paint of the frame that shows the new focus.
      rec.paint = 0;
      afterPaint((at) => {
        rec.paint = at;
      });
    },
    true,
  );

  // Reports go out in small batches while nothing is being timed (no key for 700 ms); the host
  // log keeps 500 bytes of a page line, so each report carries a few entries only.
  const chunked = (label, items, per) => {
    for (let i = 0; i < items.length; i += per) report(label, items.slice(i, i + per));
  };
  setInterval(() => {
    const quiet = !pending || wall() - pending.kd > 700;
    if (!quiet) return;
    const done = out.keys.filter((k, i) => i >= sent.keys && k.paint);
    if (done.length && sent.keys + done.length === out.keys.length) {
      // [keydown, focus - keydown (-1: none), paint - keydown, focus moved to another row]
      const r1 = (v) => Math.round(v * 10) / 10;
      chunked('keys', done.map((k) => [r1(k.kd), k.focus ? r1(k.focus - k.kd) : -1, r1(k.paint - k.kd), k.to && k.to !== k.from ? 1 : 0]), 8);
      sent.keys = out.keys.length;
    }
    if (out.gaps.length > sent.gaps) {
      chunked('gaps', out.gaps.slice(sent.gaps), 12);
      sent.gaps = out.gaps.length;
    }
    if (out.data.length > sent.data) {
      chunked('data', out.data.slice(sent.data), 4);
      sent.data = out.data.length;
    }
    if (out.rows && !sent.rows) {
      report('rows', out.rows);
      sent.rows = true;
    }
  }, 250);
}
