#!/usr/bin/env bash
# Idle benchmark: CPU and memory of the player's whole process tree while nobody touches it, at the
# add-a-playlist screen of a first start and at the home screen.
# Usage: bench/idle/run.sh [first-step|home|waiting|both|all] [SECONDS]   (defaults: both, 60)
# Needs: the host build in build/ (the suites' harness runs build/orvenza-player-e2e), page/dist,
# Xvfb, xcompmgr, ImageMagick's import, node, and the demo environment (started when it is down).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../lib.sh"

# 1. The page, then the player that embeds it.
bench_build orvenza-player-e2e

# 2. The measurement, on a private Xvfb display.
node "$HERE/bench.mjs" "${1:-both}" "${2:-60}"
