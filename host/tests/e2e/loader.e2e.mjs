// The page's loader worker in the real host: its requests go through the ovzfetch scheme like the
// page's own, so the host's address guard judges them the same way. A refused address stays
// refused from the worker, and the one allowed host (the chosen line's) gets through.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { startXvfb, startHost } from './harness.mjs';

let x;
let server;
let hits = 0;
let listUrl;

before(async () => {
  x = await startXvfb();
  server = http.createServer((req, res) => {
    hits++;
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify(Array.from({ length: 2500 }, (_, i) => ({ stream_id: i, name: 'Canal ' + i }))));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  listUrl = `http://127.0.0.1:${server.address().port}/player_api.php?action=get_live_streams`;
});

after(() => {
  server?.close();
  x?.stop();
});

// Starts the page's own loader worker (its file named in the page's bundle) and runs one panel job
// in it per address; reports what came back.
const script = `
whenLoaded(async () => {
  if (__label !== 'main') return;
  const html = await (await fetch('/index.html')).text();
  const bundle = html.match(/assets\\/index-[\\w-]+\\.js/)[0];
  const code = await (await fetch('/' + bundle)).text();
  const worker = new Worker('/assets/' + code.match(/worker-[\\w-]+\\.js/)[0]);
  let next = 1;
  const run = (target) => new Promise((resolve) => {
    const id = next++;
    let items = 0;
    const on = (e) => {
      if (e.data.id !== id) return;
      if (e.data.type === 'piece') { items += e.data.items.length; return; }
      worker.removeEventListener('message', on);
      resolve({ type: e.data.type, status: e.data.status, items });
    };
    worker.addEventListener('message', on);
    const url = 'ovzfetch://localhost/?u=' + encodeURIComponent(target) + '&t=5000';
    worker.postMessage({ id, op: 'panel', url, timeoutMs: 5000, keep: false });
  });
  const r = {};
  r.before = await run(LIST);
  await window.appNative.setAllowedHost('127.0.0.1');
  r.allowed = await run(LIST);
  r.metadata = await run('http://169.254.169.254/latest/meta-data/');
  r.otherLoopback = await run(LIST.replace('127.0.0.1', '127.0.0.2'));
  report('loader', r);
});`;

test('the loader worker fetches through the host guard: refused addresses stay refused, the allowed host gets through', async () => {
  const host = await startHost({ display: x.display, script: script.replaceAll('LIST', JSON.stringify(listUrl)) });
  try {
    const r = await host.waitReport('main:loader', 60000);
    assert.deepEqual(r.before, { type: 'status', status: 599, items: 0 }, 'loopback before the line allowed it');
    assert.deepEqual(r.allowed, { type: 'done', items: 2500 });
    assert.deepEqual(r.metadata, { type: 'status', status: 599, items: 0 });
    assert.deepEqual(r.otherLoopback, { type: 'status', status: 599, items: 0 });
    assert.equal(hits, 1, 'only the allowed request reached the server');
  } finally {
    await host.stop();
  }
});
