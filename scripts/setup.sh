#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine, then builds the page and the
# host. Idempotent: a second run only rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev brotli
  libsodium-dev libx11-dev libgtest-dev libgmock-dev googletest
  mpv ffmpeg xvfb xauth xdotool x11-utils imagemagick iproute2 openssl procps psmisc
  chromium gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # The interface writes a few marks as emoji (the lock of adult groups, audio only).
  fonts-noto-color-emoji
  # The browser tests of the windows over the picture need transparent windows: a compositing manager.
  xcompmgr
  # The desktop suite runs the player on a private session bus (dbus-run-session).
  dbus
  # The displays suite runs the player in a Wayland session (Weston's headless compositor, Xwayland)
  # and under a window manager (Openbox) beside another program's window (xmessage, in x11-utils).
  weston xwayland openbox
  # The fuzzing run of the test command: libFuzzer and the sanitizers.
  clang-16 libclang-rt-16-dev
  # The vendor service (vendor/): HTTP server, both databases, and PostgreSQL for its tests.
  libmicrohttpd-dev libsqlite3-dev libpqxx-dev postgresql
  # The lint of the host's C++ (scripts/host-lint.sh).
  clang-format clang-tidy-16
  # The Debian package (scripts/package.sh) and its checks: icons rendered from SVG, dependencies
  # and hardening flags, desktop entry, AppStream metadata and lintian.
  librsvg2-bin dpkg-dev desktop-file-utils appstream lintian
  # The Samsung TV widget's XML signatures (scripts/package.sh --target tizen) and their checks.
  xmlsec1
)
# Node.js comes with the machine (20.x with npm); Debian's own nodejs is only a fallback.
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Page dependencies, from the lock file.
if [ ! -d page/node_modules ] || [ page/package-lock.json -nt page/node_modules/.package-lock.json ]; then
  echo "setup: npm ci (page)"
  (cd page && npm ci --no-audit --no-fund)
fi

echo "setup: building the page"
# Types first: a host command renamed in src/platform/hostApi.ts fails here for the page and in
# the host build for its command table.
(cd page && npx tsc --noEmit -p . && npx vite build --logLevel warn) || exit 1

echo "setup: building the host"
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C build -j"$(nproc)"
echo "setup: done — executable at $ROOT/build/orvenza-player"
