// MPEG-TS helpers for the looped live streams: every pass over a clip gets its timestamps moved
// forward by the clip's length and its continuity counters renumbered, so a player sees one
// continuous stream rather than a jump back to zero every twenty seconds.

const PACKET = 188;
const WRAP = 2 ** 33;

function readTimestamp(b, o) {
  return (Math.floor((b[o] & 0x0e) / 2) * 2 ** 30) + (b[o + 1] * 2 ** 22) + (Math.floor(b[o + 2] / 2) * 2 ** 15)
    + (b[o + 3] * 2 ** 7) + Math.floor(b[o + 4] / 2);
}

function writeTimestamp(b, o, value) {
  const v = value % WRAP;
  const prefix = b[o] & 0xf0;
  b[o] = prefix | (Math.floor(v / 2 ** 30) & 0x07) * 2 | 1;
  b[o + 1] = Math.floor(v / 2 ** 22) & 0xff;
  b[o + 2] = ((Math.floor(v / 2 ** 15) & 0x7f) * 2) | 1;
  b[o + 3] = Math.floor(v / 2 ** 7) & 0xff;
  b[o + 4] = ((v & 0x7f) * 2) | 1;
}

// Shifts PCR, PTS and DTS of whole packets in `buf` (a copy is returned) by `offset90k` ticks
// of the 90 kHz clock and renumbers continuity counters on from `counters` (stream id -> counter of the packet before).
export function shiftPackets(src, offset90k, counters) {
  const buf = Buffer.from(src);
  for (let p = 0; p + PACKET <= buf.length; p += PACKET) {
    if (buf[p] !== 0x47) continue;
    const pid = ((buf[p + 1] & 0x1f) << 8) | buf[p + 2];
    const afc = (buf[p + 3] >> 4) & 0x03;
    let payload = p + 4;
    if (afc & 0x02) {
      const len = buf[p + 4];
      if (len > 0 && (buf[p + 5] & 0x10) && len >= 7) {
        const o = p + 6;
        const base = buf[o] * 2 ** 25 + buf[o + 1] * 2 ** 17 + buf[o + 2] * 2 ** 9 + buf[o + 3] * 2 + (buf[o + 4] >> 7);
        const nb = (base + offset90k) % WRAP;
        buf[o] = Math.floor(nb / 2 ** 25) & 0xff;
        buf[o + 1] = Math.floor(nb / 2 ** 17) & 0xff;
        buf[o + 2] = Math.floor(nb / 2 ** 9) & 0xff;
        buf[o + 3] = Math.floor(nb / 2) & 0xff;
        buf[o + 4] = ((nb & 1) << 7) | (buf[o + 4] & 0x7f);
      }
      payload = p + 5 + len;
    }
    if (afc & 0x01) {
      const next = counters.has(pid) ? (counters.get(pid) + 1) & 0x0f : buf[p + 3] & 0x0f;
      counters.set(pid, next);
      buf[p + 3] = (buf[p + 3] & 0xf0) | next;
      const pusi = buf[p + 1] & 0x40;
      const end = p + PACKET;
      if (pusi && pid > 0x1f && payload + 19 <= end && buf[payload] === 0 && buf[payload + 1] === 0 && buf[payload + 2] === 1) {
        const streamId = buf[payload + 3];
        if (streamId >= 0xc0 && streamId <= 0xef) {
          const flags = buf[payload + 7] >> 6;
          if (flags & 0x02) writeTimestamp(buf, payload + 9, readTimestamp(buf, payload + 9) + offset90k);
          if (flags === 0x03) writeTimestamp(buf, payload + 14, readTimestamp(buf, payload + 14) + offset90k);
        }
      }
    }
  }
  return buf;
}

export function firstPts(buf) {
  for (let p = 0; p + PACKET <= buf.length; p += PACKET) {
    const afc = (buf[p + 3] >> 4) & 0x03;
    const payload = afc & 0x02 ? p + 5 + buf[p + 4] : p + 4;
    if ((buf[p + 1] & 0x40) && (afc & 0x01) && buf[payload] === 0 && buf[payload + 1] === 0 && buf[payload + 2] === 1
      && buf[payload + 3] >= 0xc0 && buf[payload + 3] <= 0xef && (buf[payload + 7] & 0x80)) {
      return readTimestamp(buf, payload + 9);
    }
  }
  return undefined;
}
