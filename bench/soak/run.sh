#!/usr/bin/env bash
# An evening with the player, compressed (see soak.mjs): zaps, faults and mpv kills on the demo
# panel's live line, the whole process tree sampled every 10 s, a report in artefacts/soak.
# Usage: bench/soak/run.sh [MINUTES]   (default 30; the test command runs 3)
# Needs: the built player (build/), Xvfb, xdotool, rsvg-convert, and the demo environment
# (tools/demo/up.sh runs when it is down; it needs root).
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
cd "$HERE/../.."
[ -x build/orvenza-player-e2e ] || { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo && ninja -C build; }
exec node "$HERE/soak.mjs" "${1:-30}" "${2:-artefacts/soak}"
