#!/usr/bin/env bash
# Scheme transfer benchmark: a 40 MB JSON body fetched by the page in the real host through the
# ovzfetch scheme against the same page fetching it directly, in the same run.
# Usage: bench/scheme/run.sh [ROUNDS] [MEGABYTES]   (defaults 5 and 40)
# Needs: the host built (build/orvenza-player), Xvfb, node.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
if [ ! -x "$ROOT/build/orvenza-player" ]; then
  echo "build/orvenza-player is missing: build the host first" >&2
  exit 1
fi
exec node "$HERE/bench.mjs" "${1:-5}" "${2:-40}"
