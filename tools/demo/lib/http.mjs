// The small HTTP layer shared by the demo servers: routing context, CORS (the page also runs in a
// plain browser that calls these hosts directly), request logging with credentials masked, files
// with byte ranges, and the fault switches used by reliability tests.
import fs from 'node:fs';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const FAULT_NAMES = ['slow_ms', 'http500', 'invalid_json', 'auth0', 'stall'];

// Fault switches set through POST /demo/faults on a server apply to that server only. `path`
// limits them to request paths starting with it; `times` limits them to that many requests.
export class Faults {
  constructor() { this.state = {}; }
  set(body) {
    const next = {};
    for (const k of FAULT_NAMES) {
      if (body[k] === undefined || body[k] === false || body[k] === 0) continue;
      next[k] = k === 'slow_ms' ? Math.max(0, Number(body[k]) || 0) : true;
    }
    if (typeof body.path === 'string' && body.path) next.path = body.path;
    if (Number.isInteger(body.times) && body.times > 0) next.times = body.times;
    this.state = next;
    return this.describe();
  }
  describe() { return { ...this.state }; }
  // The switches that apply to one request: the server's own (counted down) merged with the
  // request's `demo_fault` query parameter, e.g. demo_fault=http500 or demo_fault=slow_ms:3000,stall.
  take(pathname, query) {
    const out = {};
    const s = this.state;
    const active = FAULT_NAMES.some((k) => s[k]) && (!s.path || pathname.startsWith(s.path));
    if (active) {
      for (const k of FAULT_NAMES) if (s[k]) out[k] = s[k];
      if (s.times !== undefined) {
        s.times -= 1;
        if (s.times <= 0) this.state = {};
      }
    }
    const q = query.get('demo_fault');
    if (q) {
      for (const item of q.split(',')) {
        const [k, v] = item.split(':');
        if (!FAULT_NAMES.includes(k)) continue;
        out[k] = k === 'slow_ms' ? Math.max(0, Number(v) || 0) : true;
      }
    }
    return out;
  }
}

export function maskUrl(url) {
  return url
    .replace(/([?&](?:password|token|pass|pwd)=)[^&#]*/gi, '$1***')
    .replace(/\/(live|movie|series|timeshift|hls)\/([^/]+)\/([^/]+)\//gi, '/$1/$2/***/')
    .replace(/\/tkn\/[^/]+/gi, '/tkn/***');
}

export function log(name, text) {
  process.stdout.write(`${new Date().toISOString()} [${name}] ${text}\n`);
}

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, HEAD, POST, PUT, DELETE, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type, Range, X-App-Key, X-App-Proto, X-Device-Id, X-Device-Key',
  'Access-Control-Expose-Headers': 'Content-Length, Content-Range, Accept-Ranges',
  'Access-Control-Max-Age': '600',
};

export async function readBody(req, limit = 1 << 20) {
  const chunks = [];
  let size = 0;
  for await (const c of req) {
    size += c.length;
    if (size > limit) throw Object.assign(new Error('body too large'), { status: 413 });
    chunks.push(c);
  }
  return Buffer.concat(chunks).toString('utf8');
}

export async function readJson(req) {
  const text = await readBody(req);
  if (!text.trim()) return {};
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    throw Object.assign(new Error('invalid JSON body'), { status: 400 });
  }
}

// A request that is left unanswered on purpose (the "stall" switch). The socket is dropped after
// ten minutes so forgotten test clients do not pile up.
function hang(res) {
  res.stalled = true;
  setTimeout(() => res.destroy(), 600000).unref();
}

class Context {
  constructor(req, res, url, faults) {
    this.req = req;
    this.res = res;
    this.url = url;
    this.path = url.pathname;
    this.query = url.searchParams;
    this.faults = faults;
  }
  header(name) { return this.req.headers[name.toLowerCase()]; }
  json(value, status = 200) {
    if (this.faults.stall) return hang(this.res);
    let body = JSON.stringify(value);
    if (this.faults.invalid_json) body = body.slice(0, Math.max(1, Math.floor(body.length / 2))) + '<br />\n<b>Warning</b>: mysqli_connect(): Too many connections';
    this.send(status, body, 'application/json; charset=utf-8');
  }
  // For panels that hand-build their JSON: the raw text is sent as is.
  rawJson(text, status = 200) {
    if (this.faults.stall) return hang(this.res);
    if (this.faults.invalid_json) text = text.slice(0, Math.max(1, Math.floor(text.length / 2)));
    this.send(status, text, 'application/json; charset=utf-8');
  }
  text(status, body, type = 'text/plain; charset=utf-8') {
    if (this.faults.stall) return hang(this.res);
    this.send(status, body, type);
  }
  send(status, body, type, extra = {}) {
    const buf = Buffer.isBuffer(body) ? body : Buffer.from(body);
    this.res.writeHead(status, { 'Content-Type': type, 'Content-Length': buf.length, 'Cache-Control': 'no-store', ...extra });
    this.res.end(this.req.method === 'HEAD' ? undefined : buf);
  }
  redirect(location, status = 302) {
    this.res.writeHead(status, { Location: location, 'Content-Length': 0 });
    this.res.end();
  }
  // A file with byte ranges, as players seek in films by asking for ranges.
  file(path, type) {
    let st;
    try { st = fs.statSync(path); } catch { return this.text(404, 'not found'); }
    const size = st.size;
    const range = this.header('range');
    const headers = { 'Content-Type': type, 'Accept-Ranges': 'bytes', 'Last-Modified': st.mtime.toUTCString() };
    let start = 0;
    let end = size - 1;
    let status = 200;
    if (range) {
      const m = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
      if (!m || (m[1] === '' && m[2] === '')) return this.unsatisfiable(size);
      if (m[1] === '') {
        start = Math.max(0, size - Number(m[2]));
      } else {
        start = Number(m[1]);
        if (m[2] !== '') end = Math.min(end, Number(m[2]));
      }
      if (start >= size || start > end) return this.unsatisfiable(size);
      status = 206;
      headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
    }
    headers['Content-Length'] = end - start + 1;
    this.res.writeHead(status, headers);
    if (this.req.method === 'HEAD') return this.res.end();
    // A stalled file sends its first 256 KiB and then nothing, on a connection left open.
    const stall = this.faults.stall;
    const stream = fs.createReadStream(path, { start, end: stall ? Math.min(end, start + 262143) : end });
    stream.pipe(this.res, { end: !stall });
    if (stall) stream.on('end', () => hang(this.res));
    this.res.on('close', () => stream.destroy());
  }
  unsatisfiable(size) {
    this.res.writeHead(416, { 'Content-Range': `bytes */${size}`, 'Content-Length': 0 });
    this.res.end();
  }
}

// Wraps a router `(ctx) => Promise<boolean>` (false: no route) into a request listener.
// Everything under /demo/ is the servers' own admin surface and is never subject to faults.
export function makeListener(name, faults, route) {
  return async (req, res) => {
    const started = Date.now();
    const url = new URL(req.url, `http://${req.headers.host || 'localhost'}`);
    res.on('close', () => log(name, `${req.method} ${maskUrl(req.url)} ${res.stalled ? 'stalled' : res.statusCode} ${Date.now() - started}ms`));
    for (const [k, v] of Object.entries(CORS)) res.setHeader(k, v);
    if (req.method === 'OPTIONS') {
      res.writeHead(204, { 'Content-Length': 0 });
      return res.end();
    }
    const admin = url.pathname.startsWith('/demo/');
    const applied = admin ? {} : faults.take(url.pathname, url.searchParams);
    const ctx = new Context(req, res, url, applied);
    try {
      if (admin && url.pathname === '/demo/faults') return await faultsRoute(ctx, faults);
      if (applied.slow_ms) await sleep(applied.slow_ms);
      if (applied.http500) return ctx.send(500, '<html><body><h1>500 Internal Server Error</h1></body></html>', 'text/html');
      if (!(await route(ctx))) ctx.json({ success: false, error: 'not found' }, 404);
    } catch (err) {
      log(name, `error ${req.method} ${maskUrl(req.url)}: ${err.stack || err}`);
      if (!res.headersSent) ctx.send(err.status || 500, JSON.stringify({ success: false, error: err.message }), 'application/json');
      else res.destroy();
    }
  };
}

async function faultsRoute(ctx, faults) {
  const m = ctx.req.method;
  if (m === 'POST' || m === 'PUT') return ctx.json({ faults: faults.set(await readJson(ctx.req)) });
  if (m === 'DELETE') return ctx.json({ faults: faults.set({}) });
  return ctx.json({ faults: faults.describe() });
}
