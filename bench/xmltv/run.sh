#!/bin/sh
# Runs the XMLTV benchmark: `./run.sh` (about 25 MB of XML), `./run.sh --big` (250 MB, 10,000
# channels), `./run.sh --mb=N`. Needs `npm install` in this folder (the published parsers it
# compares with) and the page's node_modules (its Vite builds the reader under test).
set -eu
cd "$(dirname "$0")"
[ -d node_modules ] || npm install --no-audit --no-fund
[ -d ../../page/node_modules ] || (cd ../../page && npm install --no-audit --no-fund)
exec node bench.mjs "$@"
