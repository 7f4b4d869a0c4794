#!/usr/bin/env bash
# The 100,000-channel Xtream line in the real player: Enter on Live TV to the first rows painted,
# main-thread stalls while it loads and while arrowing, and arrow key to painted focus latency.
# Usage: bench/biglist/run.sh [RUNS] [PRESSES]   (default 4 fresh profiles, 200 arrow keys each)
# Needs: CMake and Ninja (the player is built in build/ when needed), node, Xvfb,
# xdotool, node, gcc with the X11 and XTest headers, and the demo environment
# (tools/demo/up.sh runs when it is down; it needs root).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../lib.sh"
RUNS="${1:-3}"
PRESSES="${2:-200}"
bench_workdir biglist
bench_build orvenza-player orvenza-player-e2e
bench_frameprobe
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
node "$HERE/bench.mjs" "$WORK/frameprobe" "$RUNS" "$PRESSES"
