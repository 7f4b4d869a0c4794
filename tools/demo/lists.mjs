// Demo M3U host: small lists for the list model and the large generated catalogue for benchmarks.
import http from 'node:http';
import path from 'node:path';
import { Faults, makeListener, log } from './lib/http.mjs';
import { cacheDir, mediaDir } from './lib/paths.mjs';
import zlib from 'node:zlib';
import { demoList, edgeList, bigList, listsHost } from './lib/m3u.mjs';
import { demoGuide } from './lib/xmltv.mjs';

const NAME = 'lists';
const M3U = 'audio/x-mpegurl; charset=utf-8';
const MAX_BIG = 1000000;

async function route(ctx) {
  const p = ctx.path;
  let m;
  if (p === '/' || p === '/lists/') {
    ctx.json({
      lists: ['/lists/demo.m3u', '/lists/demo-hls.m3u', '/lists/guided.m3u', '/lists/edge.m3u', '/lists/big.m3u?n=100000'],
      guides: ['/guides/demo.xml', '/guides/demo.xml.gz', '/guides/broken.xml'],
      redirect: '/redirect/<hops>?to=<url>&status=302',
    });
  } else if (p === '/lists/demo.m3u') {
    ctx.text(200, demoList(), M3U);
  } else if (p === '/lists/demo-hls.m3u') {
    ctx.text(200, demoList({ ext: 'm3u8' }), M3U);
  } else if (p === '/lists/guided.m3u') {
    // The demo list with a guide in its header, compressed as most guide sites serve theirs.
    ctx.text(200, demoList({ guide: `http://${listsHost}/guides/demo.xml.gz` }), M3U);
  } else if (p === '/guides/demo.xml') {
    ctx.text(200, demoGuide(), 'application/xml; charset=utf-8');
  } else if (p === '/guides/demo.xml.gz') {
    ctx.send(200, zlib.gzipSync(demoGuide()), 'application/gzip');
  } else if (p === '/guides/broken.xml') {
    // A guide cut off in the middle of a programme.
    const text = demoGuide();
    ctx.text(200, text.slice(0, text.indexOf('<programme') + 200), 'application/xml; charset=utf-8');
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
