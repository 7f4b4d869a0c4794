// A small RTSP server for the host suites: one MPEG-TS clip sent as RTP (payload type 33, MP2T)
// interleaved on the RTSP connection, paced to play in about `seconds`, looping. `redirects` maps
// a path to a Location answered to DESCRIBE instead (the server's `redirects` is that same object,
// so entries naming the server's own port can be added once it listens). Every request line is recorded with the
// address it came from.

import net from 'node:net';

const TS_PER_RTP = 7 * 188;

export async function startRtspServer({ address, media, seconds = 20, redirects = {} }) {
  const requests = [];
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    let buffer = Buffer.alloc(0);
    let timer = null;
    const stop = () => { clearInterval(timer); timer = null; };
    socket.on('close', () => { stop(); sockets.delete(socket); });
    socket.on('error', stop);

    const play = () => {
      const ssrc = 0x0badcafe;
      const bytesPerMs = media.length / (seconds * 1000);
      const started = Date.now();
      let sent = 0;
      let seq = 0;
      timer = setInterval(() => {
        const due = Math.floor((Date.now() - started) * bytesPerMs);
        while (sent + TS_PER_RTP <= due) {
          const at = sent % (media.length - media.length % TS_PER_RTP);
          const rtp = Buffer.alloc(12);
          rtp[0] = 0x80;
          rtp[1] = 33;
          rtp.writeUInt16BE(seq++ & 0xffff, 2);
          rtp.writeUInt32BE(Math.floor(((Date.now() - started) * 90)) >>> 0, 4);
          rtp.writeUInt32BE(ssrc, 8);
          const payload = media.subarray(at, at + TS_PER_RTP);
          const frame = Buffer.alloc(4);
          frame[0] = 0x24;
          frame[1] = 0;
          frame.writeUInt16BE(12 + payload.length, 2);
          socket.write(Buffer.concat([frame, rtp, payload]));
          sent += TS_PER_RTP;
        }
      }, 20);
    };

    const answer = (cseq, status, headers = {}, body = '') => {
      const lines = [`RTSP/1.0 ${status}`, `CSeq: ${cseq}`, ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`)];
      if (body) lines.push(`Content-Length: ${Buffer.byteLength(body)}`);
      socket.write(lines.join('\r\n') + '\r\n\r\n' + body);
    };

    const handle = (head) => {
      const [line, ...rest] = head.split('\r\n');
      const [method, uri] = line.split(' ');
      const headers = Object.fromEntries(rest.filter(Boolean).map((h) => [h.slice(0, h.indexOf(':')).toLowerCase(), h.slice(h.indexOf(':') + 1).trim()]));
      const cseq = headers.cseq ?? '0';
      requests.push({ method, uri, from: socket.remoteAddress });
      const path = uri.replace(/^rtsp:\/\/[^/]+/i, '').replace(/\/track0$/, '') || '/';
      if (method === 'OPTIONS') answer(cseq, '200 OK', { Public: 'OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER' });
      else if (method === 'DESCRIBE' && redirects[path]) answer(cseq, '302 Moved Temporarily', { Location: redirects[path] });
      else if (method === 'DESCRIBE') {
        const sdp = ['v=0', `o=- 0 0 IN IP4 ${address}`, 's=Test', 'c=IN IP4 0.0.0.0', 't=0 0', 'm=video 0 RTP/AVP 33', 'a=rtpmap:33 MP2T/90000', 'a=control:track0', ''].join('\r\n');
        answer(cseq, '200 OK', { 'Content-Base': uri.endsWith('/') ? uri : uri + '/', 'Content-Type': 'application/sdp' }, sdp);
      } else if (method === 'SETUP') answer(cseq, '200 OK', { Transport: 'RTP/AVP/TCP;unicast;interleaved=0-1', Session: '4711;timeout=60' });
      else if (method === 'PLAY') {
        answer(cseq, '200 OK', { Session: '4711', Range: 'npt=0.000-' });
        if (!timer) play();
      } else if (method === 'TEARDOWN') {
        answer(cseq, '200 OK', { Session: '4711' });
        stop();
      } else answer(cseq, '200 OK', { Session: '4711' });
    };

    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (;;) {
        if (buffer.length && buffer[0] === 0x24) { // the client's own interleaved frames (receiver reports)
          if (buffer.length < 4 || buffer.length < 4 + buffer.readUInt16BE(2)) return;
          buffer = buffer.subarray(4 + buffer.readUInt16BE(2));
          continue;
        }
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString('latin1');
        const length = Number(/\r\ncontent-length:\s*(\d+)/i.exec(head)?.[1] ?? 0);
        if (buffer.length < end + 4 + length) return;
        buffer = buffer.subarray(end + 4 + length);
        handle(head);
      }
    });
  });
  await new Promise((resolve) => server.listen(0, address, resolve));
  return {
    port: server.address().port,
    requests,
    redirects,
    close() {
      for (const s of sockets) s.destroy();
      server.close();
    },
  };
}
