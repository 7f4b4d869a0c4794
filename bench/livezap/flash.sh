#!/usr/bin/env bash
# Counts old-picture flashes over channel changes in the real player, read off the X screen.
# Usage: bench/livezap/flash.sh [SWITCHES]   (default 30; needs build/orvenza-player-e2e)
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d /tmp/ovz-flash-XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
gcc -O2 -Wall -o "$WORK/frameprobe" "$HERE/frameprobe.c" -lX11 -lXtst
node "$HERE/flash.mjs" "$WORK/frameprobe" "${1:-30}"
