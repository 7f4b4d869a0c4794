#!/bin/sh
# Builds the network libraries, compiles the benchmark against them and runs it.
# Usage: bench/net/run.sh [rounds]   (default 9; BUILD_DIR defaults to build-bench at the repository top)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${BUILD_DIR:-$top/build-bench}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVZ_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target ovz_net ovz_doh ovz_http ovz_base >/dev/null
g++ -std=c++23 -O2 -I"$top/host/src" -I"$build/host/generated" "$here/bench_net.cpp" \
    "$build/host/libovz_net.a" "$build/host/libovz_doh.a" "$build/host/libovz_http.a" "$build/host/libovz_base.a" \
    -lcurl -lpthread -o "$build/bench_net"
"$build/bench_net" "${1:-9}"
