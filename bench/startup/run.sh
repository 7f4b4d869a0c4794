#!/usr/bin/env bash
# Start-up benchmark: the player's launch to the page's first paint, against a bare WebKitGTK
# window showing the same built page, in the same run.
# Usage: bench/startup/run.sh [RUNS]   (default 7 launches per side, alternating)
# Needs: the host build in BUILD_DIR (default build), page/dist, Xvfb, node, gcc, webkit2gtk-4.1.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build}"
RUNS="${1:-7}"
WORK="$(mktemp -d /tmp/ovz-startup-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT

# 1. The page, then the player that embeds it (another build in the same folder may hold it: retry).
if [ ! -f "$ROOT/page/dist/index.html" ]; then
  (cd "$ROOT/page" && npx vite build >/dev/null)
fi
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
fi
for attempt in 1 2 3 4 5; do
  if ninja -C "$BUILD" -j2 orvenza-player-e2e >"$WORK/build.log" 2>&1; then break; fi
  if [ "$attempt" = 5 ]; then cat "$WORK/build.log" >&2; exit 1; fi
  sleep 10
done

# 2. The reference program.
gcc -O2 -o "$WORK/bare_webview" "$HERE/bare_webview.c" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)

# 3. Both sides on one private Xvfb display.
node "$HERE/bench.mjs" "$BUILD/orvenza-player-e2e" "$WORK/bare_webview" "$ROOT/page/dist" "$RUNS"
