#!/usr/bin/env bash
# Start-up benchmark: the player's launch to the page's first paint, against a bare WebKitGTK
# window showing the same built page, in the same run.
# Usage: bench/startup/run.sh [RUNS]   (default 7 launches per side, alternating)
# Needs: the host build in BUILD_DIR (default build), page/dist, Xvfb, node, gcc, webkit2gtk-4.1.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../lib.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${1:-7}"
bench_workdir startup

# 1. The page, then the player that embeds it.
bench_build orvenza-player-e2e

# 2. The reference program.
gcc -O2 -o "$WORK/bare_webview" "$HERE/bare_webview.c" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

# 3. Both sides on one private Xvfb display.
node "$HERE/bench.mjs" "$BUILD/orvenza-player-e2e" "$WORK/bare_webview" "$ROOT/page/dist" "$RUNS"
