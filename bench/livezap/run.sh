#!/usr/bin/env bash
# Live zap as the user sees it: the channel key in the player to the next channel's picture on the
# X screen, against bare mpv with the host's mpv command line told loadfile, in the same run.
# Usage: bench/livezap/run.sh [ZAPS]   (default 40 zaps per side)
# Needs: the host built in build/ (the e2e harness runs build/orvenza-player), page/dist, Xvfb,
# xwininfo, xdotool, node, gcc with the X11 and XTest headers, and the demo environment
# (tools/demo/up.sh runs when it is down; it needs root).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
ZAPS="${1:-40}"
WORK="$(mktemp -d /tmp/ovz-livezap-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

if [ ! -x "$ROOT/build/orvenza-player" ]; then
  echo "build the player first: cmake -S . -B build -G Ninja && ninja -C build" >&2
  exit 1
fi
gcc -O2 -Wall -o "$WORK/frameprobe" "$HERE/frameprobe.c" -lX11 -lXtst
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
node "$HERE/bench.mjs" "$WORK/frameprobe" "$ZAPS"
