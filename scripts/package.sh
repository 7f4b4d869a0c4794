#!/usr/bin/env bash
# Builds the Debian package of the player: the page and the host in release form, then the .deb
# through CPack (packaging/). Prints the path of orvenza-player_<version>_amd64.deb on standard
# output and nothing else there; the build's own output goes to standard error.
#
#   bash scripts/package.sh [--target deb|tizen|webos|web] [--version X.Y.Z] [--out DIR] [--page DIR]
#
# --target   deb (default); tizen: a signed widget (.wgt) for Samsung TVs; webos: an .ipk for LG
#            TVs; web: a folder of static files for hosting (browsers, VIDAA, Fire TV web apps).
#            The television and web targets pack the page alone (packaging/tv/) and print the
#            path of the .wgt, the .ipk or the folder.
# --page     a page build to pack instead of building one (so that several targets share one build).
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

usage() { sed -n '2,20s/^# \{0,1\}//p' "$0"; }

version=""
out=""
target=deb
page=""
while [ $# -gt 0 ]; do
  case $1 in
    --version) [ $# -ge 2 ] || { echo "package: --version needs a value" >&2; exit 2; }; version=$2; shift 2 ;;
    --version=*) version=${1#*=}; shift ;;
    --out) [ $# -ge 2 ] || { echo "package: --out needs a directory" >&2; exit 2; }; out=$2; shift 2 ;;
    --out=*) out=${1#*=}; shift ;;
    --target) [ $# -ge 2 ] || { echo "package: --target needs a value" >&2; exit 2; }; target=$2; shift 2 ;;
    --target=*) target=${1#*=}; shift ;;
    --page) [ $# -ge 2 ] || { echo "package: --page needs a directory" >&2; exit 2; }; page=$2; shift 2 ;;
    --page=*) page=${1#*=}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) echo "package: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done
case $target in
  deb | tizen | webos | web) ;;
  *) echo "package: unknown target '$target' (deb, tizen, webos or web)" >&2; exit 2 ;;
esac
if [ -n "$page" ]; then
  [ -f "$page/index.html" ] || { echo "package: $page holds no page build" >&2; exit 2; }
  page=$(cd "$page" && pwd)
fi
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
echo "package: orvenza-player $version ($target)"

# The page, into a folder of its own so the development build's page/dist stays as it is.
if [ -z "$page" ]; then
  (cd page && OVZ_VERSION=$version npx vite build --logLevel warn --outDir "$BUILD/page")
  page=$BUILD/page
fi
page_done=$(date +%s)

if [ "$target" != deb ]; then
  made=$(node packaging/tv/build.mjs --target "$target" --page "$page" --version "$version" --out "$out" --work "$BUILD/tv")
  echo "package: $made in $(($(date +%s) - started)) s"
  echo "$made" >&3
  exit 0
fi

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
  "-DOVZ_VERSION_OVERRIDE=$version" "-DOVZ_PAGE_DIST=$page"
nice ninja -C "$BUILD/host" -j"$(nproc)" package

deb=orvenza-player_${version}_amd64.deb
[ -f "$BUILD/host/$deb" ] || { echo "package: CPack did not produce $deb" >&2; exit 1; }
[ "$out" = "$BUILD/host" ] || cp -f "$BUILD/host/$deb" "$out/$deb"
now=$(date +%s)
echo "package: $out/$deb in $((now - started)) s (page $((page_done - started)) s, host and package $((now - page_done)) s)"
echo "$out/$deb" >&3
