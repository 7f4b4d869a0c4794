#!/usr/bin/env bash
# The longest main-thread stall of the real player while a ~40 MB panel answer loads and while a
# 100,000-channel line opens in the live browser.
# Usage: bench/bigload/run.sh [RUNS] [LINES]   (default 3 runs of each line; LINES: huge,big,rows,small)
# Needs: CMake and Ninja (the player is built in build/ when needed), Xvfb, xdotool, node,
# root (the demo namespace), and the demo environment (tools/demo/up.sh runs when it is down).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../lib.sh"
bench_build orvenza-player-e2e
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
exec node "$HERE/bench.mjs" "${1:-3}" "${2:-huge,big,rows,small}"
