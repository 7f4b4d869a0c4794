#!/usr/bin/env bash
# The 100,000-channel Xtream line in the real player: Enter on Live TV to the first rows painted,
# main-thread stalls while it loads and while arrowing, and arrow key to painted focus latency.
# Usage: bench/biglist/run.sh [RUNS] [PRESSES]   (default 4 fresh profiles, 200 arrow keys each)
# Needs: the host built in build/ (the e2e harness runs build/orvenza-player), page/dist, Xvfb,
# xdotool, node, gcc with the X11 and XTest headers, and the demo environment
# (tools/demo/up.sh runs when it is down; it needs root).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
RUNS="${1:-3}"
PRESSES="${2:-200}"
WORK="$(mktemp -d /tmp/ovz-biglist-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

if [ ! -x "$ROOT/build/orvenza-player" ]; then
  echo "build the player first: cmake -S . -B build -G Ninja && ninja -C build" >&2
  exit 1
fi
gcc -O2 -Wall -o "$WORK/frameprobe" "$ROOT/bench/livezap/frameprobe.c" -lX11 -lXtst
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
node "$HERE/bench.mjs" "$WORK/frameprobe" "$RUNS" "$PRESSES"
