#!/usr/bin/env bash
# What a recording costs: ffmpeg copying a live demo channel against mpv playing it, in the real
# player, over the same windows.
# Usage: bench/record/run.sh [ROUNDS] [WINDOW_S]   (default 5 windows of 10 s)
# Needs: CMake and Ninja (the player is built in build/ when needed), node, Xvfb, xdotool, ffmpeg
# and the demo environment (tools/demo/up.sh runs when it is down; it needs root).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../lib.sh"
bench_workdir record
bench_build orvenza-player orvenza-player-e2e
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
node "$HERE/record.mjs" "${1:-5}" "${2:-10}"
