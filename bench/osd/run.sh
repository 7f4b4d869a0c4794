#!/usr/bin/env bash
# The OSD mirror while the channel strip is open and scrolling, in the real player: snapshots per
# second, bytes and main-thread time per snapshot, and arrow key -> moved focus painted in the OSD
# window (with the main window's own painted frame as the reference).
# Usage: bench/osd/run.sh [PRESSES] [ACCOUNT]   (default 150 arrow keys on the demo panel's big/big line)
# Needs: CMake and Ninja (the player is built in build/ when needed), node, Xvfb,
# xcompmgr, xdotool, node, gcc with the X11 and XTest headers, and the demo environment
# (tools/demo/up.sh runs when it is down; it needs root).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../lib.sh"
PRESSES="${1:-150}"
ACCOUNT="${2:-big}"
bench_workdir osdbench
bench_build orvenza-player orvenza-player-e2e
bench_frameprobe
echo "load before: $(uptime)"
node "$HERE/bench.mjs" "$WORK/frameprobe" "$PRESSES" "$ACCOUNT"
