#!/usr/bin/env bash
# Scheme transfer benchmark: a 40 MB JSON body fetched by the page in the real host through the
# ovzfetch scheme against the same page fetching it directly, in the same run.
# Usage: bench/scheme/run.sh [ROUNDS] [MEGABYTES]   (defaults 5 and 40)
# Needs: CMake and Ninja (the player is built in build/ when needed), Xvfb, node.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/../lib.sh"
bench_build orvenza-player orvenza-player-e2e
exec node "$HERE/bench.mjs" "${1:-5}" "${2:-40}"
