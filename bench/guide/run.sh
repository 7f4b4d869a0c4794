#!/bin/sh
# The TV guide on the 100,000-channel demo account: first rows, programme requests in flight and
# in total, arrow key to focus while scrolling.
set -e
cd "$(dirname "$0")/../.."
exec node bench/guide/run.mjs "$@"
