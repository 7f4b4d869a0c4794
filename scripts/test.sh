#!/usr/bin/env bash
# Sets everything up and runs every test: host unit tests (ctest), page unit tests (Vitest), the
# demo environment's smoke test, the page in Chromium against the demo servers, and the real host
# under Xvfb. Artefacts (screenshots, logs) land in artefacts/.
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
bash scripts/setup.sh || exit 1
mkdir -p artefacts
failed=()

step() {
  local name=$1; shift
  echo
  echo "==== $name"
  if "$@"; then echo "==== $name: ok"; else echo "==== $name: FAILED"; failed+=("$name"); fi
}

step "host unit tests" env -u DISPLAY ctest --test-dir build --output-on-failure -j2 --timeout 600
step "page unit tests" bash -c "cd page && npx vitest run"

bash tools/demo/up.sh > artefacts/demo-up.log 2>&1 || { cat artefacts/demo-up.log; failed+=("demo environment"); }
step "demo environment smoke test" node --test tools/demo/smoke.test.mjs
step "page in Chromium" bash -c "cd page && node test/e2e/run.mjs"
step "host under Xvfb" bash -c "node --test --test-concurrency=1 host/tests/e2e/*.e2e.mjs"
bash tools/demo/down.sh > artefacts/demo-down.log 2>&1 || true

echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}"
  exit 1
fi
echo "test: every suite passed"
