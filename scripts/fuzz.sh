#!/usr/bin/env bash
# Fuzzes the parsers: the host's libFuzzer harnesses (host/src/<layer>/fuzz/*_fuzz.cpp, built with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer) for SECONDS each, then the page's
# property-based tests (page/test/fuzz) with many more generated cases than the unit run. Prints
# the executions of every target and exits non-zero when any target crashes or a property fails.
#
#   bash scripts/fuzz.sh [SECONDS]            # default 10 seconds per host target
#   bash scripts/fuzz.sh [SECONDS] --unit     # also run the host unit tests once under the sanitizers
#
# The sanitizer build lives in build-fuzz/ (OVZ_FUZZ_BUILD_DIR overrides); crash inputs and the
# growing corpora land in artefacts/fuzz/.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

SECONDS_PER=10
UNIT=0
for arg in "$@"; do
  case "$arg" in
    --unit) UNIT=1 ;;
    ''|*[!0-9]*) echo "usage: bash scripts/fuzz.sh [seconds per target] [--unit]" >&2; exit 2 ;;
    *) SECONDS_PER=$arg ;;
  esac
done
BUILD=${OVZ_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
OUT=$ROOT/artefacts/fuzz
mkdir -p "$OUT"

CLANG=${OVZ_FUZZ_CXX:-clang++-16}
if ! command -v "$CLANG" >/dev/null 2>&1; then
  echo "fuzz: $CLANG is missing (bash scripts/setup.sh installs it)" >&2
  exit 1
fi

# libstdc++ 12 offers std::expected only to compilers announcing C++20 concepts in full; clang 16
# implements what it needs without saying so.
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
FLAGS="$SAN -fsanitize=fuzzer-no-link -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined"
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOVZ_FUZZ=ON \
    -DCMAKE_C_COMPILER="${CLANG/clang++/clang}" -DCMAKE_CXX_COMPILER="$CLANG" \
    -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_C_FLAGS="$SAN" \
    -DCMAKE_EXE_LINKER_FLAGS="$SAN" >"$OUT/configure.log" 2>&1 || { cat "$OUT/configure.log"; exit 1; }
fi

mapfile -t TARGETS < <(find host/src -path '*/fuzz/*_fuzz.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
BUILD_TARGETS=("${TARGETS[@]}")
if [ "$UNIT" -eq 1 ]; then
  # One test executable per folder of host/tests that holds sources (as host/tests/CMakeLists.txt makes them).
  for suite in $(sed -n 's/^ovz_test_suite(\([a-z]*\) .*/\1/p' host/tests/CMakeLists.txt); do
    compgen -G "host/tests/$suite/*.cpp" >/dev/null && BUILD_TARGETS+=("test_$suite")
  done
fi
echo "fuzz: building ${#BUILD_TARGETS[@]} targets with $CLANG and the sanitizers"
if ! ninja -C "$BUILD" -j"${OVZ_FUZZ_JOBS:-2}" "${BUILD_TARGETS[@]}" >"$OUT/build.log" 2>&1; then
  tail -40 "$OUT/build.log"
  exit 1
fi

failed=()
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
SYMBOLIZER=$(command -v "llvm-symbolizer-${CLANG##*-}" || command -v llvm-symbolizer || true)
[ -n "$SYMBOLIZER" ] && export ASAN_SYMBOLIZER_PATH="$SYMBOLIZER"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ "$UNIT" -eq 1 ]; then
  echo "fuzz: host unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  if env -u DISPLAY ctest --test-dir "$BUILD" -j2 --timeout 600 --output-on-failure >"$OUT/unit-tests.log" 2>&1; then
    grep -E 'tests passed' "$OUT/unit-tests.log"
  else
    grep -E 'tests passed|Failed|\*\*\*' "$OUT/unit-tests.log" | tail -30
    failed+=("host unit tests under the sanitizers")
  fi
fi

total=0
for t in "${TARGETS[@]}"; do
  corpus="$OUT/corpus/$t"
  mkdir -p "$corpus"
  log="$OUT/$t.log"
  "$BUILD/fuzz/$t" "$corpus" -max_total_time="$SECONDS_PER" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$OUT/$t-" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  total=$((total + ${runs:-0}))
  if [ "$rc" -eq 0 ]; then
    printf 'fuzz: %-22s %12s executions in %ss\n' "$t" "${runs:-?}" "$SECONDS_PER"
  else
    printf 'fuzz: %-22s FAILED after %s executions (see %s)\n' "$t" "${runs:-?}" "${log#"$ROOT"/}"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -5
    failed+=("$t")
  fi
done
echo "fuzz: host targets ran $total executions"

# Page properties: about a thousand generated cases per second of the host budget.
runs=$((SECONDS_PER * 1000))
echo "fuzz: page properties with $runs cases each"
if (cd page && OVZ_FUZZ_RUNS=$runs npx vitest run test/fuzz) >"$OUT/page.log" 2>&1; then
  sed 's/\x1b\[[0-9;]*m//g' "$OUT/page.log" | grep -E '^ *Tests +'
else
  sed 's/\x1b\[[0-9;]*m//g' "$OUT/page.log" | grep -E 'FAIL|Counterexample|Tests' | head -20
  failed+=("page properties")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}"
  exit 1
fi
echo "fuzz: no crash, no failed property"
