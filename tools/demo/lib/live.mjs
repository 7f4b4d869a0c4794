// Live and catch-up streams built from the generated clips. A channel's clip is cut into short
// segments; the live timeline repeats them for ever, each repetition with its timestamps moved
// on by the clip's length, so both the endless .ts stream and the sliding HLS playlist look like
// one continuous broadcast that every viewer joins at the same point.
import fs from 'node:fs';
import path from 'node:path';
import { mediaDir } from './paths.mjs';
import { shiftPackets } from './ts.mjs';
import { sleep } from './http.mjs';

const WINDOW = 5;
const LEAD_MS = 2000;
let manifest;
const segmentCache = new Map();
// The live timeline starts a minute before the server did (so the first playlist already has
// segments); 33-bit timestamps then only wrap after a day of uptime.
const epochMs = Date.now() - 60000;

export function media() {
  if (!manifest) manifest = JSON.parse(fs.readFileSync(path.join(mediaDir, 'manifest.json'), 'utf8'));
  return manifest;
}

function timeline(id) {
  const m = media().live[id];
  if (!m) return undefined;
  if (!m.starts) {
    // The segmenter's listed lengths add up to a little more than the clip (it counts the
    // first segment from zero), so the repetition period is the clip's own length and the
    // last segment is whatever remains of it.
    let t = 0;
    m.starts = m.segments.map((s) => { const at = t; t += s.secs; return at; });
    m.period = m.secs;
    m.lengths = m.starts.map((at, k) => (k + 1 < m.starts.length ? m.starts[k + 1] : m.period) - at);
    // Payload packets per stream before each segment and per repetition: with them any
    // segment's continuity counters can be numbered on their own, the same way every time, so
    // separately fetched HLS segments still join without a counter jump.
    m.before = [];
    const running = new Map();
    m.segments.forEach((_, k) => {
      m.before.push(new Map(running));
      for (const [pid, n] of payloadCounts(rawSegment(id, k))) running.set(pid, (running.get(pid) || 0) + n);
    });
    m.perLoop = running;
  }
  return m;
}

function rawSegment(id, k) {
  const key = `${id}/${k}`;
  let buf = segmentCache.get(key);
  if (!buf) {
    buf = fs.readFileSync(path.join(mediaDir, 'hls', String(id), timeline(id).segments[k].file));
    segmentCache.set(key, buf);
  }
  return buf;
}

function payloadCounts(buf) {
  const counts = new Map();
  for (let p = 0; p + 188 <= buf.length; p += 188) {
    if (!(buf[p + 3] & 0x10)) continue;
    const pid = ((buf[p + 1] & 0x1f) << 8) | buf[p + 2];
    counts.set(pid, (counts.get(pid) || 0) + 1);
  }
  return counts;
}

// Segment `seq` of the endless timeline: repetition floor(seq / n), piece seq mod n.
export function segment(id, seq) {
  const m = timeline(id);
  const n = m.segments.length;
  const loop = Math.floor(seq / n);
  const k = seq % n;
  // The map holds the counter of the packet before the segment's first one, per stream.
  const counters = new Map();
  for (const [pid, total] of m.perLoop) counters.set(pid, (loop * total + (m.before[k].get(pid) || 0) + 15) & 0x0f);
  return shiftPackets(rawSegment(id, k), Math.round(loop * m.period * 90000), counters);
}

function segmentSecs(id, seq) {
  const m = timeline(id);
  return m.lengths[seq % m.lengths.length];
}

// Wall-clock start (ms) of segment `seq`, and the segment on air at `nowMs`.
function segmentStartMs(id, seq) {
  const m = timeline(id);
  const n = m.segments.length;
  return epochMs + (Math.floor(seq / n) * m.period + m.starts[seq % n]) * 1000;
}
function segmentAt(id, nowMs) {
  const m = timeline(id);
  const t = (nowMs - epochMs) / 1000;
  const loop = Math.floor(t / m.period);
  const within = t - loop * m.period;
  let k = 0;
  while (k + 1 < m.starts.length && m.starts[k + 1] <= within) k += 1;
  return loop * m.segments.length + k;
}

export function hasChannel(id) {
  return Boolean(timeline(id));
}

export function livePlaylist(id, nowMs = Date.now()) {
  const current = segmentAt(id, nowMs);
  // Only segments that have fully "aired" are listed, as an encoder would publish them.
  const last = current - 1;
  const first = Math.max(0, last - WINDOW + 1);
  const lines = ['#EXTM3U', '#EXT-X-VERSION:3', '#EXT-X-TARGETDURATION:3', `#EXT-X-MEDIA-SEQUENCE:${first}`];
  for (let s = first; s <= last; s++) lines.push(`#EXTINF:${segmentSecs(id, s).toFixed(3)},`, `${id}/${s}.ts`);
  return `${lines.join('\n')}\n`;
}

// A finished recording of `minutes` as a video-on-demand playlist over the same segments.
export function recordingPlaylist(id, minutes) {
  const count = recordingSegments(id, minutes);
  const lines = ['#EXTM3U', '#EXT-X-VERSION:3', '#EXT-X-TARGETDURATION:3', '#EXT-X-MEDIA-SEQUENCE:0', '#EXT-X-PLAYLIST-TYPE:VOD'];
  for (let s = 0; s < count; s++) lines.push(`#EXTINF:${segmentSecs(id, s).toFixed(3)},`, `${id}/${s}.ts`);
  lines.push('#EXT-X-ENDLIST');
  return `${lines.join('\n')}\n`;
}

export function recordingSegments(id, minutes) {
  const m = timeline(id);
  return Math.max(1, Math.round((minutes * 60 * m.segments.length) / m.period));
}

async function write(res, buf) {
  if (res.destroyed) return false;
  if (!res.write(buf)) {
    await new Promise((resolve) => { res.once('drain', resolve); res.once('close', resolve); });
  }
  return !res.destroyed;
}

// The endless live .ts: chunked, starting at the segment on air, each further segment written
// LEAD_MS before it airs. With `stall` the first two segments go out and then nothing more,
// while the connection stays open: a stream that hangs.
export async function streamLive(ctx, id) {
  const { res, req } = ctx;
  res.writeHead(200, { 'Content-Type': 'video/mp2t', 'Cache-Control': 'no-store', Connection: 'close' });
  if (req.method === 'HEAD') return res.end();
  let seq = segmentAt(id, Date.now());
  let sent = 0;
  let closed = false;
  res.on('close', () => { closed = true; });
  while (!closed) {
    if (ctx.faults.stall && sent >= 2) {
      res.stalled = true;
      await new Promise((resolve) => res.once('close', resolve));
      break;
    }
    const wait = segmentStartMs(id, seq) - LEAD_MS - Date.now();
    if (wait > 0) await sleep(wait);
    if (closed || !(await write(res, segment(id, seq)))) break;
    seq += 1;
    sent += 1;
  }
}

// A recording as one .ts file of known length, with byte ranges so a player can seek in it.
export async function streamRecording(ctx, id, minutes) {
  const { res, req } = ctx;
  const count = recordingSegments(id, minutes);
  const sizes = [];
  let total = 0;
  for (let s = 0; s < count; s++) {
    const size = rawSegment(id, s % timeline(id).segments.length).length;
    sizes.push(size);
    total += size;
  }
  let start = 0;
  let end = total - 1;
  let status = 200;
  const headers = { 'Content-Type': 'video/mp2t', 'Accept-Ranges': 'bytes', 'Cache-Control': 'no-store' };
  const range = ctx.header('range');
  if (range) {
    const m = /^bytes=(\d*)-(\d*)$/.exec(range.trim());
    if (m && m[1] !== '') {
      start = Number(m[1]);
      if (m[2] !== '') end = Math.min(end, Number(m[2]));
    } else if (m && m[2] !== '') {
      start = Math.max(0, total - Number(m[2]));
    }
    if (!m || start > end || start >= total) return ctx.unsatisfiable(total);
    status = 206;
    headers['Content-Range'] = `bytes ${start}-${end}/${total}`;
  }
  headers['Content-Length'] = end - start + 1;
  res.writeHead(status, headers);
  if (req.method === 'HEAD') return res.end();
  let offset = 0;
  for (let s = 0; s < count && offset <= end; s++) {
    const segEnd = offset + sizes[s];
    if (segEnd > start) {
      const buf = segment(id, s);
      const from = Math.max(0, start - offset);
      const to = Math.min(sizes[s], end - offset + 1);
      if (ctx.faults.stall && s >= 2) {
        res.stalled = true;
        return;
      }
      if (!(await write(res, buf.subarray(from, to)))) return;
    }
    offset = segEnd;
  }
  res.end();
}
