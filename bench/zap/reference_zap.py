#!/usr/bin/env python3
"""Reference channel changes: bare mpv with the player's 26 arguments, driven over its own IPC
socket with nothing but loadfile. Prints the same "[zap] first frame in N ms" figures as the host.
Usage: reference_zap.py MPV URL_A URL_B COUNT
"""
import ctypes
import json
import os
import socket
import subprocess
import sys
import tempfile
import time


def x_window():
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XFlush.argtypes = [ctypes.c_void_p]
    dpy = x.XOpenDisplay(None)
    if not dpy:
        sys.exit("no X display")
    win = x.XCreateSimpleWindow(dpy, x.XDefaultRootWindow(dpy), 0, 0, 640, 360, 0, 0, 0)
    x.XMapWindow(dpy, win)
    x.XFlush(dpy)
    return x, dpy, win


def mpv_arguments(wid, pipe):
    return [
        f"--wid={wid}", f"--input-ipc-server={pipe}", "--idle=yes", "--force-window=no", "--keep-open=no",
        "--script-opts=osc-visibility=never", "--osd-level=1", "--no-border", "--no-input-default-bindings",
        "--input-vo-keyboard=no", "--no-terminal", "--really-quiet", "--demuxer=lavf",
        "--demuxer-lavf-o-add=fflags=+nobuffer,probesize=200000,analyzeduration=0", "--audio-buffer=0",
        "--cache-pause-initial=no", "--hls-bitrate=max", "--hwdec=auto-safe", "--vo=gpu-next", "--cache=yes",
        "--cache-secs=4", "--demuxer-max-bytes=64MiB", "--demuxer-max-back-bytes=64MiB",
        "--demuxer-readahead-secs=4", "--network-timeout=10", "--user-agent=OrvenzaPlayer",
    ]


def main():
    program, url_a, url_b, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    _, _, win = x_window()
    pipe = os.path.join(tempfile.mkdtemp(), "ref-mpv.sock")
    proc = subprocess.Popen([program] + mpv_arguments(win, pipe))
    sock = None
    for _ in range(100):
        try:
            sock = socket.socket(socket.AF_UNIX)
            sock.connect(pipe)
            break
        except OSError:
            sock = None
            time.sleep(0.1)
    if sock is None:
        sys.exit("reference mpv never opened its socket")
    pending = bytearray()

    def drain():
        # Events of the previous channel must not be taken for the next channel's first frame.
        sock.setblocking(False)
        try:
            while sock.recv(65536):
                pass
        except BlockingIOError:
            pass
        finally:
            sock.setblocking(True)
        pending.clear()

    def read_line():
        while b"\n" not in pending:
            chunk = sock.recv(65536)
            if not chunk:
                return b""
            pending.extend(chunk)
        line, _, rest = bytes(pending).partition(b"\n")
        pending[:] = rest
        return line

    def send(cmd):
        sock.sendall((json.dumps({"command": cmd}, separators=(",", ":")) + "\n").encode())

    figures = []
    for i in range(count + 1):
        url = url_b if i % 2 else url_a
        drain()
        t0 = time.monotonic()
        send(["loadfile", url, "replace"])
        while True:
            line = read_line()
            if not line:
                sys.exit("reference mpv went away")
            try:
                msg = json.loads(line)
            except ValueError:
                continue
            if msg.get("event") == "playback-restart":
                break
        ms = int((time.monotonic() - t0) * 1000)
        if i > 0:  # the first load also starts mpv's outputs; both sides drop it
            figures.append(ms)
            print(f"[zap] first frame in {ms} ms", flush=True)
        time.sleep(0.7)
    send(["quit"])
    proc.wait(timeout=10)


if __name__ == "__main__":
    main()
