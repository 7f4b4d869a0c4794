#!/usr/bin/env bash
# Builds the Debian package of the player: the page and the host in release form, then the .deb
# through CPack (packaging/). Prints the path of orvenza-player_<version>_amd64.deb on standard
# output and nothing else there; the build's own output goes to standard error.
#
#   bash scripts/package.sh [--version X.Y.Z] [--out DIR]
#
# --version  builds the same code under another version: the program's --version, the version the
#            page reports to the vendor service and the package's own. Default: VERSION.
# --out      directory that receives the package (created if missing). Default: build-package/.
#
# Both versions share one build tree (build-package/): the version is one generated unit of the
# host and the page one generated unit, so another version recompiles those two and relinks.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

usage() { sed -n '2,13s/^# \{0,1\}//p' "$0"; }

version=""
out=""
while [ $# -gt 0 ]; do
  case $1 in
    --version) [ $# -ge 2 ] || { echo "package: --version needs a value" >&2; exit 2; }; version=$2; shift 2 ;;
    --version=*) version=${1#*=}; shift ;;
    --out) [ $# -ge 2 ] || { echo "package: --out needs a directory" >&2; exit 2; }; out=$2; shift 2 ;;
    --out=*) out=${1#*=}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "package: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
[ -n "$version" ] || version=$(head -n 1 VERSION | tr -d '[:space:]')
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "package: the version must look like 1.2.3, not '$version'" >&2
  exit 2
fi

BUILD=$ROOT/build-package
mkdir -p "$BUILD"
out=${out:-$BUILD}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Standard output carries only the package's path (callers read it with $(...)).
exec 3>&1 1>&2

# One package build at a time in this tree: other suites' tests may call this script too.
exec 9>"$BUILD/.lock"
flock 9

started=$(date +%s)
echo "package: orvenza-player $version"

# The page, into a folder of its own so the development build's page/dist stays as it is.
(cd page && OVZ_VERSION=$version npx vite build --logLevel warn --outDir "$BUILD/page")
page_done=$(date +%s)

# Debian's hardening flags (stack protector, fortify, format checks, full RELRO, PIE by default).
# No debugging information: the package ships a stripped program.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1" | sed -E 's/(^| )-g( |$)/ /'; }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS)"
cflags="$(flags CPPFLAGS) $(flags CFLAGS)"
ldflags=$(flags LDFLAGS)

cmake -S . -B "$BUILD/host" -G Ninja --log-level=WARNING \
  -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DOVZ_BUILD_TESTS=OFF -DOVZ_PACKAGING=ON \
  "-DOVZ_VERSION_OVERRIDE=$version" "-DOVZ_PAGE_DIST=$BUILD/page"
nice ninja -C "$BUILD/host" -j"$(nproc)" package

deb=orvenza-player_${version}_amd64.deb
[ -f "$BUILD/host/$deb" ] || { echo "package: CPack did not produce $deb" >&2; exit 1; }
[ "$out" = "$BUILD/host" ] || cp -f "$BUILD/host/$deb" "$out/$deb"
now=$(date +%s)
echo "package: $out/$deb in $((now - started)) s (page $((page_done - started)) s, host and package $((now - page_done)) s)"
echo "$out/$deb" >&3
