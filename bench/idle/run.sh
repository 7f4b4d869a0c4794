#!/usr/bin/env bash
# Idle benchmark: CPU and memory of the player's whole process tree while nobody touches it, at the
# add-a-playlist screen of a first start and at the home screen.
# Usage: bench/idle/run.sh [first-step|home|waiting|both|all] [SECONDS]   (defaults: both, 60)
# Needs: the host build in build/ (the suites' harness runs build/orvenza-player-e2e), page/dist,
# Xvfb, xcompmgr, ImageMagick's import, node, and the demo environment (started when it is down).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="$ROOT/build"
LOG="$(mktemp /tmp/ovz-idle-build-XXXXXX.log)"
trap 'rm -f "$LOG"' EXIT

# 1. The page, then the player that embeds it (another build in the same folder may hold it: retry).
if [ ! -f "$ROOT/page/dist/index.html" ]; then
  (cd "$ROOT/page" && npx vite build --logLevel warn >/dev/null)
fi
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
fi
for attempt in 1 2 3 4 5; do
  if ninja -C "$BUILD" -j2 orvenza-player-e2e >"$LOG" 2>&1; then break; fi
  if [ "$attempt" = 5 ]; then cat "$LOG" >&2; exit 1; fi
  sleep 10
done

# 2. The measurement, on a private Xvfb display.
node "$HERE/bench.mjs" "${1:-both}" "${2:-60}"
