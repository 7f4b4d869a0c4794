#!/usr/bin/env bash
# Channel-change benchmark: the player's play path against bare mpv, in the same run, both timed
# from the command to the next channel's picture on the X screen.
# Usage: bench/zap/run.sh [COUNT]   (default 64 channel changes per side)
# Needs: the host built with CMake (BUILD_DIR, default build-mpv), Xvfb, ffmpeg, mpv, python3.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build-mpv}"
COUNT="${1:-64}"
MPV="${OVZ_MPV_FALLBACK:-/usr/bin/mpv}"
WORK="$(mktemp -d /tmp/ovz-zap-XXXXXX)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# 1. The player's libraries, and the bench program linked against them.
if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
fi
cmake --build "$BUILD" -j2 --target ovz_mpv >/dev/null
g++ -std=c++23 -O2 -I"$ROOT/host/src" -I"$BUILD/host/generated" "$HERE/zap_bench.cpp" -o "$WORK/zap_bench" \
  "$BUILD/host/libovz_mpv.a" "$BUILD/host/libovz_net.a" "$BUILD/host/libovz_doh.a" "$BUILD/host/libovz_framework.a" \
  "$BUILD/host/libovz_http.a" "$BUILD/host/libovz_base.a" \
  $(pkg-config --libs libcurl x11) -lpthread

# 2. Two live channels: 60 s of 640x360 H.264/AAC, keyframe every 0.4 s, looped at their bit rate.
# Each is a plain colour (teal, dark red) that the screen reads tell apart, with a moving test
# pattern in the top-left corner so that every frame is a new picture.
for ch in a b; do
  colour=$([ "$ch" = a ] && echo "0x0a7285" || echo "0x7a1f20")
  ffmpeg -v error -y -f lavfi -i "color=c=$colour:size=640x360:rate=25" -f lavfi -i "testsrc=size=160x90:rate=25" \
    -f lavfi -i "sine=frequency=440" -filter_complex "[0:v][1:v]overlay=16:16:shortest=1[v]" -map "[v]" -map 2:a -t 60 \
    -c:v libx264 -preset veryfast -b:v 1500k -g 10 -c:a aac -f mpegts "$WORK/$ch.ts"
done
PORT_A=$((20000 + RANDOM % 10000)); PORT_B=$((PORT_A + 1))
python3 "$HERE/live_ts_server.py" "$WORK/a.ts" "$PORT_A" 60 & PIDS+=($!)
python3 "$HERE/live_ts_server.py" "$WORK/b.ts" "$PORT_B" 60 & PIDS+=($!)
URL_A="http://127.0.0.1:$PORT_A/live/benchuser/benchpass/1.ts"
URL_B="http://127.0.0.1:$PORT_B/live/benchuser/benchpass/2.ts"

# 3. One X server for both sides; mpv renders in software there.
Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp >"$WORK/display" 2>/dev/null & PIDS+=($!)
for _ in $(seq 50); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$WORK/display")"
export TMPDIR="$WORK"
sleep 1.5 # let both channels run past their burst window

OVZ_MPV_FALLBACK="$MPV" "$WORK/zap_bench" "$URL_A" "$URL_B" "$COUNT" 2>>"$WORK/mpv-stderr.log"
