#!/bin/sh
# Arrow-key focus latency of the navigator: 2,000 elements against a 20-element reference.
set -e
cd "$(dirname "$0")/../.."
exec node bench/nav/run.mjs "$@"
