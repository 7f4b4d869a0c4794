#!/usr/bin/env bash
# The OSD mirror while the channel strip is open and scrolling, in the real player: snapshots per
# second, bytes and main-thread time per snapshot, and arrow key -> moved focus painted in the OSD
# window (with the main window's own painted frame as the reference).
# Usage: bench/osd/run.sh [PRESSES] [ACCOUNT]   (default 150 arrow keys on the demo panel's big/big line)
# Needs: the host built in build/ (the e2e harness runs build/orvenza-player), page/dist, Xvfb,
# xcompmgr, xdotool, node, gcc with the X11 and XTest headers, and the demo environment
# (tools/demo/up.sh runs when it is down; it needs root).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
PRESSES="${1:-150}"
ACCOUNT="${2:-big}"
WORK="$(mktemp -d /tmp/ovz-osdbench-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

if [ ! -x "$ROOT/build/orvenza-player" ]; then
  echo "build the player first: cmake -S . -B build -G Ninja && ninja -C build" >&2
  exit 1
fi
gcc -O2 -Wall -o "$WORK/frameprobe" "$ROOT/bench/livezap/frameprobe.c" -lX11 -lXtst
echo "load before: $(uptime)"
node "$HERE/bench.mjs" "$WORK/frameprobe" "$PRESSES" "$ACCOUNT"
