#!/usr/bin/env bash
# Sets everything up and runs every test: host unit tests (ctest), a short fuzzing run of every
# parser with the host unit tests once more under ASan/UBSan, page unit tests (Vitest), the Debian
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

# Adds up the test counts a runner printed (ctest, Vitest or node's runner) in its log.
count() {
  local log=$1 p=0 f=0 line
  local plain
  plain=$(sed 's/\x1b\[[0-9;]*m//g' "$log")
  if line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' <<<"$plain" | tail -1) && [ -n "$line" ]; then
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    p=$(( $(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line") - f ))
  elif line=$(grep -E '^ *Tests +' <<<"$plain" | tail -1) && [ -n "$line" ]; then
    p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
  else
    p=$(grep -E '^# pass [0-9]+' <<<"$plain" | awk '{s+=$3} END {print s+0}')
    f=$(grep -E '^# fail [0-9]+' <<<"$plain" | awk '{s+=$3} END {print s+0}')
  fi
  passed_total=$((passed_total + ${p:-0}))
  failed_total=$((failed_total + ${f:-0}))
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
# One retry, so that a test failing once on a busy machine does not sink the run; every test that
# passed only on its retry is named at the end of the run.
step "page unit tests" bash -c "cd page && npx vitest run --retry=1 --reporter=verbose"
step "debian package" bash packaging/test-package.sh

bash tools/demo/up.sh > artefacts/demo-up.log 2>&1 || { cat artefacts/demo-up.log; failed+=("demo environment"); }
step "demo environment smoke test" node --test tools/demo/smoke.test.mjs
step "page in Chromium" bash -c "cd page && node test/e2e/run.mjs"
step "host under Xvfb" bash -c "node --test --test-concurrency=1 host/tests/e2e/*.e2e.mjs"
# The suites that show the picture and the windows over it once more, on a display with a
# compositing manager, as most desktops have (the run above has none, as a bare X server).
step "host under Xvfb with a compositing manager" env OVZ_E2E_DISPLAY_SETUP=composited bash -c \
  "node --test --test-concurrency=1 host/tests/e2e/{first-start,guide,live-tv,livezap,osd,playback,recovery,vod}.e2e.mjs"
# Last: the README's run command itself, which stops the demo environment when it ends.
step "run command" node --test host/tests/smoke/run-command.test.mjs
bash tools/demo/down.sh > artefacts/demo-down.log 2>&1 || true

echo
if retried=$(sed 's/\x1b\[[0-9;]*m//g' artefacts/page-unit-tests.log | grep -F '(retry x') && [ -n "$retried" ]; then
  echo "---- page unit tests that passed only on a retry (flaky; see artefacts/page-unit-tests.log):"
  echo "$retried"
fi
if [ ${#failed[@]} -gt 0 ]; then
  for log in "${failed_logs[@]}"; do
    echo "---- what failed in $log:"
    what_failed "$log"
  done
  echo "test: FAILED: ${failed[*]}"
  # A suite that failed without counting a failed test still fails the run.
  [ "$failed_total" -gt 0 ] || failed_total=${#failed[@]}
  echo "total: $passed_total passed, $failed_total failed"
  exit 1
fi
echo "test: every suite passed"
echo "total: $passed_total passed, $failed_total failed"
