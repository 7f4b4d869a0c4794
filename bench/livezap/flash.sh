#!/usr/bin/env bash
# Counts old-picture flashes over channel changes in the real player, read off the X screen.
# Usage: bench/livezap/flash.sh [SWITCHES]   (default 30; DOUBLE=1: Next, then Prior 150-500 ms later)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../lib.sh"
bench_workdir flash
bench_build orvenza-player-e2e
bench_frameprobe
node "$HERE/flash.mjs" "$WORK/frameprobe" "${1:-30}"
