#!/bin/sh
# Runs the M3U benchmark. Needs `npm install` in this folder (the two published parsers) and the
# page's node_modules (its Vite builds the parser under test).
set -eu
cd "$(dirname "$0")"
[ -d node_modules ] || npm install --no-audit --no-fund
[ -d ../../page/node_modules ] || (cd ../../page && npm install --no-audit --no-fund)
exec node --expose-gc --max-old-space-size=12288 bench.mjs "$@"
