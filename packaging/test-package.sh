#!/usr/bin/env bash
# Builds the Debian package, checks it with desktop-file-validate, appstreamcli and lintian,
# installs it on this machine with apt, checks what it installed, upgrades it to a newer build of
# the same code (what the updater does), and removes it again, whatever happened. Runs as root;
# the package's dependencies are already installed (scripts/setup.sh), so apt needs no network.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

APP_ID=com.orvenza.player
VERSION=$(head -n 1 VERSION | tr -d '[:space:]')
# A newer version of the same code: VERSION with its last number raised.
NEWER=${VERSION%.*}.$(( ${VERSION##*.} + 1 ))

passed=0
failed=0
check() {
  local name=$1; shift
  local output
  if output=$("$@" 2>&1); then
    echo "ok - $name"
    passed=$((passed + 1))
  else
    echo "not ok - $name"
    [ -z "$output" ] || sed 's/^/    /' <<<"$output"
    failed=$((failed + 1))
  fi
}
summary() {
  echo "# pass $passed"
  echo "# fail $failed"
}

# The machine is left as it was found: the package removed (when this run installed it) and the
# scratch folder gone, on success, failure or interruption alike.
present() {
  case $(dpkg-query -W -f='${db:Status-Status}' orvenza-player 2>/dev/null) in
    '' | not-installed | config-files) return 1 ;;
    *) return 0 ;;
  esac
}
if present; then
  echo "test-package: orvenza-player is already installed here; remove it first (dpkg -r orvenza-player)" >&2
  failed=1; summary; exit 1
fi
# From here on, an orvenza-player on the machine is this run's own (even one an interrupted apt left
# half set up).
work=$(mktemp -d)
cleanup() {
  if present; then
    dpkg -r orvenza-player >/dev/null 2>&1 || echo "test-package: could not remove orvenza-player" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o DPkg::Lock::Timeout=120 "$1"
}

started=$(date +%s)
deb=$(bash scripts/package.sh --out "$work")
if [ $? -ne 0 ] || [ ! -f "$deb" ]; then
  echo "not ok - the package builds"; failed=$((failed + 1)); summary; exit 1
fi
echo "ok - the package builds: $(basename "$deb") in $(( $(date +%s) - started )) s"
passed=$((passed + 1))

check "the package is named for its version" test "$(basename "$deb")" = "orvenza-player_${VERSION}_amd64.deb"

# What the package holds, unpacked, for the validators and the content checks.
mkdir -p "$work/root"
dpkg-deb -x "$deb" "$work/root"
check "desktop-file-validate accepts the desktop entry" \
  desktop-file-validate "$work/root/usr/share/applications/$APP_ID.desktop"
check "appstreamcli accepts the metainfo without a warning" \
  appstreamcli validate --no-net "$work/root/usr/share/metainfo/$APP_ID.metainfo.xml"
# Errors fail the test; warnings and notes are shown for the record.
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1
lintian_rc=$?
grep -v '^running with root privileges' "$work/lintian.log" | sed 's/^/    lintian: /'
check "lintian finds no error" test "$lintian_rc" -eq 0

# The fields and files the package promises.
has_depends() {
  local depends; depends=$(dpkg-deb -f "$deb" Depends)
  local name
  for name in mpv libwebkit2gtk-4.1-0 libgtk-3-0 libcurl4 libsodium23 libbrotli1 \
      gstreamer1.0-plugins-base gstreamer1.0-plugins-good; do
    grep -qE "(^|, )$name( |,|$)" <<<"$depends" || { echo "Depends lacks $name: $depends"; return 1; }
  done
}
check "the package depends on mpv, WebKitGTK, GTK, curl, sodium, brotli and GStreamer" has_depends
only_the_program() {
  local programs; programs=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep '^\./usr/bin/.')
  [ "$programs" = "./usr/bin/orvenza-player" ] || { echo "programs: $programs"; return 1; }
}
check "the package ships the program and not its test build" only_the_program
stripped() {
  readelf -S "$work/root/usr/bin/orvenza-player" | grep -qE '\.symtab|\.debug_|\.comment' && return 1
  return 0
}
check "the program is stripped" stripped
check "the copyright file is in the documentation folder" test -s "$work/root/usr/share/doc/orvenza-player/copyright"
check "the changelog names this version first" \
  bash -c "zcat '$work/root/usr/share/doc/orvenza-player/changelog.gz' | head -n 1 | grep -qF 'orvenza-player ($VERSION)'"

# Installed with apt as a user would, then used from PATH.
if apt_install "$deb" >"$work/apt.log" 2>&1; then
  echo "ok - apt installs the package"; passed=$((passed + 1))
else
  echo "not ok - apt installs the package"; sed 's/^/    /' "$work/apt.log"; failed=$((failed + 1))
  summary; exit 1
fi
check "the program on PATH is the packaged one" test "$(command -v orvenza-player)" = /usr/bin/orvenza-player
check "orvenza-player --version prints the version" test "$(orvenza-player --version)" = "Orvenza Player $VERSION"
check "the desktop entry is installed and valid" desktop-file-validate "/usr/share/applications/$APP_ID.desktop"
icons_installed() {
  local size png
  for size in 16 22 24 32 48 64 128 256 512; do
    png=/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png
    [ -f "$png" ] || { echo "missing $png"; return 1; }
    # The PNG header holds width and height (big-endian) at bytes 16 and 20.
    [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')" = "${size}x${size}" ] ||
      { echo "$png is not ${size}x${size}"; return 1; }
  done
  [ -f "/usr/share/icons/hicolor/scalable/apps/$APP_ID.svg" ] || { echo "missing the scalable icon"; return 1; }
}
check "the icons are installed at every hicolor size, each of its size" icons_installed
check "the metainfo is installed" test -f "/usr/share/metainfo/$APP_ID.metainfo.xml"

# A newer build of the same code, installed over this one the way the updater installs a release.
newer=$(bash scripts/package.sh --version "$NEWER" --out "$work")
check "package.sh --version builds orvenza-player_${NEWER}_amd64.deb" \
  test "$newer" = "$work/orvenza-player_${NEWER}_amd64.deb" -a -f "$newer"
check "the newer build's page carries its version" \
  grep -qE "[\`'\"]${NEWER//./\\.}[\`'\" ]" build-package/page/assets/index-*.js
check "apt upgrades to the newer package" apt_install "$newer"
check "orvenza-player --version prints the newer version" test "$(orvenza-player --version)" = "Orvenza Player $NEWER"
check "dpkg records the newer version" test "$(dpkg-query -W -f='${Version}' orvenza-player)" = "$NEWER"

check "dpkg -r removes the program" bash -c "dpkg -r orvenza-player >/dev/null && ! test -e /usr/bin/orvenza-player"
echo "test-package: $(( $(date +%s) - started )) s"
summary
[ "$failed" -eq 0 ]
