// Page-side instruments of the big-load benchmark, injected only in benchmark runs (through the
// test build's script hook, after the bridge, before the page's own scripts). Times are wall-clock
// milliseconds (performance.timeOrigin + performance.now()), comparable with the runner's clock.
//   - every gap between two animation frames longer than 34 ms: the main thread was busy (or
//     nothing could be painted) for that long. WebKitGTK has no Long Tasks API; a task that runs
//     for 100 ms shows as a frame gap of about 100 ms;
//   - when the big list was asked for and when the page had it: through the page's own fetch and
//     Response.text() (a page that reads lists itself) and through the messages of a worker (a
//     page that reads them in a loader worker);
//   - Enter on the Live TV tile, and the first frame painted with channel rows in it.
if (__label === 'main') {
  const wall = () => performance.timeOrigin + performance.now();
  const afterPaint = (fn) => requestAnimationFrame(() => setTimeout(() => fn(wall()), 0));
  const out = { gaps: [], events: [] };
  const sent = { gaps: 0, events: 0 };
  const event = (name, extra) => out.events.push({ name, at: Math.round(wall()), ...extra });
  const isBig = (u) => /get_live_streams/.test(decodeURIComponent(String(u || '')));

  let last = 0;
  const frame = () => {
    const now = wall();
    if (last && now - last > 34) out.gaps.push([Math.round(last), Math.round(now - last)]);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);

  // A timer every 4 ms: a longer wait between two of them is a task (or a few) that held the
  // main thread, or the thread waiting for a CPU. The runner tells the two apart by the thread's
  // CPU time over the same span.
  out.holds = [];
  let lastTick = 0;
  const tick = () => {
    const now = wall();
    if (lastTick && now - lastTick > 20) out.holds.push([Math.round(lastTick), Math.round(now - lastTick)]);
    lastTick = now;
    setTimeout(tick, 4);
  };
  setTimeout(tick, 4);
  sent.holds = 0;

  // A page that reads the list itself.
  const fetch0 = window.fetch;
  window.fetch = function (input, init) {
    const u = typeof input === 'string' ? input : input && input.url;
    if (isBig(u)) {
      event('asked', { via: 'page' });
      pageUrl = u;
    }
    return fetch0.call(this, input, init);
  };
  const text0 = Response.prototype.text;
  Response.prototype.text = function () {
    const big = isBig(this.url);
    const p = text0.call(this);
    if (big) p.then((body) => event('read', { via: 'page', chars: body.length }));
    return p;
  };

  // A page that reads it in a worker: the jobs it posts and the replies that end them.
  const loader = { worker: null, url: null };
  const Worker0 = window.Worker;
  if (typeof Worker0 === 'function') {
    window.Worker = class extends Worker0 {
      constructor(...args) {
        super(...args);
        const jobs = new Map();
        const post = this.postMessage;
        loader.worker = this;
        this.postMessage = (msg, ...rest) => {
          if (msg && msg.id) {
            const big = isBig(msg.url);
            if (big) loader.url = msg.url;
            jobs.set(msg.id, { big, op: msg.op, items: 0, at: wall() });
            if (big) event('asked', { via: 'worker' });
          }
          return post.call(this, msg, ...rest);
        };
        this.addEventListener('message', (e) => {
          const m = e.data;
          const job = m && jobs.get(m.id);
          if (!job) return;
          if (m.type === 'piece') job.items += m.items.length;
          else {
            if (job.big) event('read', { via: 'worker', items: job.items, end: m.type });
            else event('job', { op: job.op, items: job.items, end: m.type, ms: Math.round(wall() - job.at) });
            jobs.delete(m.id);
          }
        });
      }
    };
  }

  // Delivery alone, once the list is open: the same address fetched again (1) by the loader worker
  // as a plain list (the JSON holds no entries, so nothing but `done` comes back to the page) and
  // (2) by the page itself, read chunk by chunk without decoding. What the main thread does then is
  // carrying the body, nothing else.
  const deliveries = async () => {
    await sleep(4000);
    const url = loader.url || pageUrl;
    if (!url) return event('delivered', { skipped: true });
    if (loader.worker) {
      const id = 1e9;
      const started = wall();
      await new Promise((resolve) => {
        const on = (e) => {
          if (e.data && e.data.id === id && e.data.type !== 'piece') {
            loader.worker.removeEventListener('message', on);
            resolve();
          }
        };
        loader.worker.addEventListener('message', on);
        loader.worker.postMessage({ id, op: 'm3u', url: url + '&again=1', timeoutMs: 120000, want: 'entries' });
      });
      event('delivered', { via: 'worker', started: Math.round(started) });
      await sleep(3000);
    }
    const started = wall();
    const res = await fetch0(url + '&again=2');
    const reader = res.body.getReader();
    let bytes = 0;
    let chunks = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      bytes += value.byteLength;
      chunks++;
    }
    event('delivered', { via: 'page', started: Math.round(started), bytes, chunks });
  };
  let pageUrl = null;

  const watchRows = (enterAt) => {
    const seen = () => document.querySelector('.lv-ch');
    const done = () =>
      afterPaint((at) => {
        event('rows', { enterAt: Math.round(enterAt), count: document.querySelectorAll('.lv-ch').length, paintedAt: Math.round(at) });
        if (window.__bigloadDeliveries) deliveries().catch((e) => event('delivered', { error: String(e) }));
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
  window.addEventListener(
    'keydown',
    (e) => {
      const active = document.activeElement;
      const id = active ? active.getAttribute('data-sn-id') || '' : '';
      if (e.key === 'Enter' && id === 'home-live') {
        event('enter');
        watchRows(wall());
      }
    },
    true,
  );

  // Reports go out in small batches (the host log keeps 500 bytes of a page line).
  setInterval(() => {
    for (; sent.gaps < out.gaps.length; sent.gaps += 12) report('gaps', out.gaps.slice(sent.gaps, sent.gaps + 12));
    sent.gaps = out.gaps.length;
    for (; sent.holds < out.holds.length; sent.holds += 12) report('holds', out.holds.slice(sent.holds, sent.holds + 12));
    sent.holds = out.holds.length;
    for (; sent.events < out.events.length; sent.events++) report('event', out.events[sent.events]);
  }, 250);
}
