#!/usr/bin/env bash
# Sets everything up, starts the demo environment and runs the player against it. Without a
# display the player runs under Xvfb (see the note printed below).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/setup.sh
bash tools/demo/up.sh

# A profile of its own so the demo run never mixes with a real one.
export XDG_CONFIG_HOME="$ROOT/build/demo-profile/config"
export XDG_DATA_HOME="$ROOT/build/demo-profile/data"
mkdir -p "$XDG_CONFIG_HOME/com.orvenza.player" "$XDG_DATA_HOME"
# The demo hosts are found through the system resolver (/etc/hosts): DoH provider 0.
[ -f "$XDG_CONFIG_HOME/com.orvenza.player/doh.json" ] || echo '{"provider":0}' > "$XDG_CONFIG_HOME/com.orvenza.player/doh.json"
export OVZ_SERVICE_BASE_URL=http://api.demo.test/ OVZ_VENDOR_WEB_HOST=demo.test

PLAYER=""
XVFB=""
cleanup() {
  [ -n "$PLAYER" ] && kill "$PLAYER" 2>/dev/null || true
  [ -n "$XVFB" ] && kill "$XVFB" 2>/dev/null || true
  bash tools/demo/down.sh >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}" ]; then
  echo "run: no display found — starting the player under Xvfb (virtual screen :77, 1920x1080)."
  echo "run: take a look with: DISPLAY=:77 import -window root shot.png"
  Xvfb :77 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  export DISPLAY=:77
  sleep 1
fi
# In the background so that Ctrl-C or a TERM reaches this script, which then stops the player,
# Xvfb and the demo servers.
./build/orvenza-player &
PLAYER=$!
wait "$PLAYER"
