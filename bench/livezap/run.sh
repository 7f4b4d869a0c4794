#!/usr/bin/env bash
# Live zap as the user sees it: the channel key in the player to the next channel's picture on the
# X screen, against bare mpv with the host's mpv command line told loadfile, in the same run.
# Usage: bench/livezap/run.sh [ZAPS]   (default 40 zaps per side)
# Needs: CMake and Ninja (the player is built in build/ when needed), node, Xvfb,
# xwininfo, xdotool, node, gcc with the X11 and XTest headers, and the demo environment
# (tools/demo/up.sh runs when it is down; it needs root).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../lib.sh"
ZAPS="${1:-40}"
bench_workdir livezap
bench_build orvenza-player orvenza-player-e2e
bench_frameprobe
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
node "$HERE/bench.mjs" "$WORK/frameprobe" "$ZAPS"
