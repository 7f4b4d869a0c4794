#!/usr/bin/env python3
"""Serves an MPEG-TS file as an endless live channel over HTTP, paced at its own bit rate.

A client joins at the current live position (like an IPTV panel), after a burst of one second,
so a channel change has to wait for the next keyframe as it would on a real line.
Usage: live_ts_server.py FILE PORT DURATION_SECONDS
"""
import http.server
import socketserver
import sys
import time

PACKET = 188


def main():
    path, port, duration = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    data = open(path, "rb").read()
    data = data[: len(data) - len(data) % PACKET]
    rate = len(data) / duration  # bytes per second
    started = time.monotonic()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "video/mp2t")
            self.end_headers()
            elapsed = time.monotonic() - started
            pos = int(max(elapsed - 1.0, 0) * rate) % len(data)
            pos -= pos % PACKET
            sent = 0
            t0 = time.monotonic() - 1.0  # one second of burst
            chunk = PACKET * 64
            try:
                while True:
                    due = t0 + sent / rate
                    now = time.monotonic()
                    if due > now:
                        time.sleep(min(due - now, 0.05))
                        continue
                    end = min(pos + chunk, len(data))
                    piece = data[pos:end]
                    self.wfile.write(piece)
                    sent += len(piece)
                    pos = end % len(data)
            except (BrokenPipeError, ConnectionResetError):
                return

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    Server(("127.0.0.1", port), Handler).serve_forever()


if __name__ == "__main__":
    main()
