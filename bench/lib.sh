# Steps the benchmark runners share. Source it from bench/<name>/run.sh:
#   . "$(dirname "$0")/../lib.sh"
# It sets ROOT (the repository) and offers the functions below; each ends the script on failure.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# bench_workdir NAME: a private temporary folder in WORK, removed when the script ends.
bench_workdir() {
  WORK="$(mktemp -d "/tmp/ovz-$1-XXXXXX")"
  trap 'rm -rf "$WORK"' EXIT
}

# bench_build TARGET...: page/dist when it is missing or older than any page source, then the
# targets in BUILD (default build/), configured when needed. The player embeds page/dist as it was
# when it was linked, so a stale dist would measure an old page under a new host.
# Another build in the same folder may hold ninja's lock: a few retries.
bench_build() {
  BUILD="${BUILD:-$ROOT/build}"
  local dist="$ROOT/page/dist/index.html"
  if [ ! -f "$dist" ] || [ -n "$(find "$ROOT/page/src" "$ROOT/page/index.html" "$ROOT/page/vite.config.ts" -newer "$dist" -print -quit 2>/dev/null)" ]; then
    echo "bench: building page/dist" >&2
    (cd "$ROOT/page" && npx vite build --logLevel warn >/dev/null)
  fi
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja >/dev/null
  fi
  local log attempt
  log="$(mktemp /tmp/ovz-bench-build-XXXXXX.log)"
  for attempt in 1 2 3 4 5; do
    if ninja -C "$BUILD" -j2 "$@" >"$log" 2>&1; then
      rm -f "$log"
      return 0
    fi
    if [ "$attempt" = 5 ]; then
      cat "$log" >&2
      rm -f "$log"
      exit 1
    fi
    sleep 10
  done
}

# bench_frameprobe: the X screen reader (bench/livezap/frameprobe.c) built as WORK/frameprobe.
bench_frameprobe() {
  gcc -O2 -Wall -o "$WORK/frameprobe" "$ROOT/bench/livezap/frameprobe.c" -lX11 -lXtst
}
