// Demo M3U host: small lists for the list model and the large generated catalogue for benchmarks.
import http from 'node:http';
import path from 'node:path';
import { Faults, makeListener, log } from './lib/http.mjs';
import { cacheDir, mediaDir } from './lib/paths.mjs';
import { demoList, edgeList, bigList } from './lib/m3u.mjs';

const NAME = 'lists';
const M3U = 'audio/x-mpegurl; charset=utf-8';
const MAX_BIG = 1000000;

async function route(ctx) {
  const p = ctx.path;
  let m;
  if (p === '/' || p === '/lists/') {
    ctx.json({ lists: ['/lists/demo.m3u', '/lists/demo-hls.m3u', '/lists/edge.m3u', '/lists/big.m3u?n=100000'], redirect: '/redirect/<hops>?to=<url>&status=302' });
  } else if (p === '/lists/demo.m3u') {
    ctx.text(200, demoList(), M3U);
  } else if (p === '/lists/demo-hls.m3u') {
    ctx.text(200, demoList({ ext: 'm3u8' }), M3U);
  } else if (p === '/lists/edge.m3u') {
    ctx.text(200, edgeList(), M3U);
  } else if (p === '/lists/big.m3u') {
    const n = Number(ctx.query.get('n') || 100000);
    if (!Number.isInteger(n) || n < 1 || n > MAX_BIG) {
      ctx.text(400, `n must be a whole number from 1 to ${MAX_BIG}`);
    } else {
      ctx.file(bigList(path.join(cacheDir, 'lists'), n), M3U);
    }
  } else if ((m = /^\/redirect(?:\/(\d{1,2}))?$/.exec(p))) {
    // Redirect chains for the player's own redirect handling: /redirect/<hops>?to=<url> answers
    // with hops - 1 further redirects to itself and then one to `to`.
    const hops = Number(m[1] || 1);
    const to = ctx.query.get('to') || '/lists/demo.m3u';
    const code = [301, 302, 303, 307, 308].includes(Number(ctx.query.get('status'))) ? Number(ctx.query.get('status')) : 302;
    const next = new URLSearchParams(ctx.query);
    ctx.redirect(hops > 1 ? `/redirect/${hops - 1}?${next}` : to, code);
  } else if ((m = /^\/images\/((?:logo|poster|backdrop)-\d+\.png)$/.exec(p))) {
    ctx.file(path.join(mediaDir, 'img', m[1]), 'image/png');
  } else {
    return false;
  }
  return true;
}

export function start(address) {
  const server = http.createServer(makeListener(NAME, new Faults(), route));
  server.listen(80, address, () => log(NAME, `listening on http://${address}/`));
}
