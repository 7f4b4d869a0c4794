#!/usr/bin/env bash
# Sets everything up and runs every test: host unit tests (ctest), a short fuzzing run of every
# parser with the host unit tests once more under ASan/UBSan, the host's lint (clang-format and
# clang-tidy), the vendor service's tests on SQLite and PostgreSQL, page lint and unit tests (Vitest), the Debian
# package (built, validated, installed, upgraded and removed again), the demo
# environment's smoke test, the page in Chromium against the demo servers, the real host under
# Xvfb (without and with a compositing manager; the installed package run by an ordinary user
# among them), and the run command itself. Artefacts (screenshots, logs) land in artefacts/.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/setup.sh || exit 1
mkdir -p artefacts
failed=()
failed_logs=()

passed_total=0
failed_total=0
skipped_total=0
skipped_names=()

# Adds up the test counts a runner printed (ctest, Vitest or node's runner) in its log, skipped
# tests included, and notes the name of each skipped one.
count() {
  local log=$1 p=0 f=0 k=0 line name
  local plain
  plain=$(sed 's/\x1b\[[0-9;]*m//g' "$log")
  if line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' <<<"$plain" | tail -1) && [ -n "$line" ]; then
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    k=$(grep -cE '\(Skipped\)$' <<<"$plain" || true)
    p=$(( $(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line") - f - k ))
    while IFS= read -r name; do [ -n "$name" ] && skipped_names+=("$name"); done \
      < <(grep -E '\(Skipped\)$' <<<"$plain" | sed -E 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/')
  elif line=$(grep -E '^ *Tests +' <<<"$plain" | tail -1) && [ -n "$line" ]; then
    p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    k=$(grep -oE '[0-9]+ skipped' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    while IFS= read -r name; do [ -n "$name" ] && skipped_names+=("$name"); done \
      < <(grep -E '^ *↓ ' <<<"$plain" | sed -E 's/^ *↓ //')
  else
    p=$(grep -E '^# pass [0-9]+' <<<"$plain" | awk '{s+=$3} END {print s+0}')
    f=$(grep -E '^# fail [0-9]+' <<<"$plain" | awk '{s+=$3} END {print s+0}')
    k=$(grep -E '^# skipped [0-9]+' <<<"$plain" | awk '{s+=$3} END {print s+0}')
    while IFS= read -r name; do [ -n "$name" ] && skipped_names+=("$name"); done \
      < <(grep -E '^ *ok [0-9]+ - .* # SKIP' <<<"$plain" | sed -E 's/^ *ok [0-9]+ - //')
  fi
  passed_total=$((passed_total + ${p:-0}))
  failed_total=$((failed_total + ${f:-0}))
  skipped_total=$((skipped_total + ${k:-0}))
}

step() {
  local name=$1; shift
  local log="artefacts/$(tr ' ' '-' <<<"$name").log"
  echo
  echo "==== $name"
  "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  count "$log"
  if [ "$rc" -eq 0 ]; then echo "==== $name: ok"; else echo "==== $name: FAILED"; failed+=("$name"); failed_logs+=("$log"); fi
}

# The lines that name what failed (Vitest, node's runner, ctest, the fuzzer), repeated at the end of
# the run so that a reader of its last lines sees them without scrolling back.
what_failed() {
  sed 's/\x1b\[[0-9;]*m//g' "$1" |
    grep -E '^ *(FAIL |×|not ok |[0-9]+ - .*\(Failed\)|.*\*\*\*(Failed|Timeout|Exception))|^ *([A-Za-z]*Error:|TestingLibraryElementError)|This error originated in|==ERROR|^fuzz: .*crash' |
    head -40
}

step "host unit tests" env -u DISPLAY ctest --test-dir build --output-on-failure -j2 --timeout 600
step "host fuzzing and sanitizers" bash scripts/fuzz.sh 5 --unit
# The host's guard rails: clang-format and clang-tidy, no finding allowed.
step "host lint" bash scripts/host-lint.sh --src
step "vendor service" bash vendor/test.sh
# The page's guard rails: ESLint (recommended and React hooks rules) and Prettier, no finding allowed.
step "page lint and format" bash -c "cd page && npx eslint . && npx prettier --check . && echo 'lint and format: clean'"
step "page unit tests" bash -c "cd page && npx vitest run --reporter=verbose"
step "debian package" bash packaging/test-package.sh

bash tools/demo/up.sh > artefacts/demo-up.log 2>&1 || { cat artefacts/demo-up.log; failed+=("demo environment"); }
step "demo environment smoke test" node --test tools/demo/smoke.test.mjs
step "page in Chromium" bash -c "cd page && node test/e2e/run.mjs"
step "television and web builds" bash scripts/test-tv.sh
step "host under Xvfb" bash -c "node --test --test-concurrency=1 host/tests/e2e/*.e2e.mjs"
# The suites that show the picture and the windows over it once more, on a display with a
# compositing manager, as most desktops have (the run above has none, as a bare X server).
step "host under Xvfb with a compositing manager" env OVZ_E2E_DISPLAY_SETUP=composited bash -c \
  "node --test --test-concurrency=1 host/tests/e2e/{first-start,guide,live-tv,livezap,osd,playback,recovery,vod}.e2e.mjs"
# A compressed evening: zaps, faults and mpv killed twice, the process tree sampled (bench/soak).
step "soak (3 minutes)" bash bench/soak/run.sh 3
# Last: the README's run command itself, which stops the demo environment when it ends.
step "run command" node --test host/tests/smoke/run-command.test.mjs
bash tools/demo/down.sh > artefacts/demo-down.log 2>&1 || true

echo
if [ "$skipped_total" -gt 0 ]; then
  echo "---- skipped tests ($skipped_total):"
  printf '  %s\n' "${skipped_names[@]}"
fi
if [ ${#failed[@]} -gt 0 ]; then
  for log in "${failed_logs[@]}"; do
    echo "---- what failed in $log:"
    what_failed "$log"
  done
  echo "test: FAILED: ${failed[*]}"
  # A suite that failed without counting a failed test still fails the run.
  [ "$failed_total" -gt 0 ] || failed_total=${#failed[@]}
  echo "total: $passed_total passed, $failed_total failed, $skipped_total skipped"
  exit 1
fi
echo "test: every suite passed"
echo "total: $passed_total passed, $failed_total failed, $skipped_total skipped"
