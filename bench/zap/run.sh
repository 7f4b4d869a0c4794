#!/usr/bin/env bash
# Channel-change benchmark: the player's play path against bare mpv, in the same run.
# Usage: bench/zap/run.sh [COUNT]   (default 20 channel changes per side)
# Needs: the host built with CMake (BUILD_DIR, default build-mpv), Xvfb, ffmpeg, mpv, python3.
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="${BUILD_DIR:-$ROOT/build-mpv}"
COUNT="${1:-20}"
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
for ch in a b; do
  src=$([ "$ch" = a ] && echo "testsrc=size=640x360:rate=25" || echo "smptebars=size=640x360:rate=25")
  ffmpeg -v error -y -f lavfi -i "$src" -f lavfi -i "sine=frequency=440" -t 60 \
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
mkdir -p "$WORK/mpv-home"
printf 'gpu-sw=yes\nao=null\n' >"$WORK/mpv-home/mpv.conf"
export MPV_HOME="$WORK/mpv-home"
export TMPDIR="$WORK"
sleep 1.5 # let both channels run past their burst window

echo "== reference: bare mpv, loadfile over its socket"
python3 "$HERE/reference_zap.py" "$MPV" "$URL_A" "$URL_B" "$COUNT" 2>>"$WORK/mpv-stderr.log" | tee "$WORK/ref.out"
echo "== player: mpv_play through the IPC controller"
OVZ_MPV_FALLBACK="$MPV" "$WORK/zap_bench" "$URL_A" "$URL_B" "$COUNT" 2>>"$WORK/mpv-stderr.log" | tee "$WORK/ctl.out"
# The reference runs again after the player so that drift in the machine's load or the streams'
# keyframe phase over the run weighs on both sides alike.
echo "== reference again"
python3 "$HERE/reference_zap.py" "$MPV" "$URL_A" "$URL_B" "$COUNT" 2>>"$WORK/mpv-stderr.log" | tee -a "$WORK/ref.out"

# Changes alternate B, A, B, ...; the two channels differ, so each is summarised on its own and
# the ratio is taken over the mean of all changes (a median would straddle the two channels).
python3 - "$WORK/ref.out" "$WORK/ctl.out" <<'PY'
import re, statistics, sys
def figures(path):
    return [int(m) for m in re.findall(r"^\[zap\] first frame in (\d+) ms$", open(path).read(), re.M)]
ref, ctl = figures(sys.argv[1]), figures(sys.argv[2])
for name, f in (("bare mpv", ref), ("player  ", ctl)):
    print(f"{name}: n={len(f)} mean={statistics.mean(f):.0f} ms  channel B median={statistics.median(f[0::2]):.0f} ms"
          f"  channel A median={statistics.median(f[1::2]):.0f} ms")
print(f"ratio player/bare (mean first-frame time) = {statistics.mean(ctl) / statistics.mean(ref):.2f}x (goal <= 1.10x)")
PY
