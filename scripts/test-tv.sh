#!/usr/bin/env bash
# The television and web builds (the platform port's tests against the Tizen and webOS stand-ins
# run with the page's unit tests): the three packages built by scripts/package.sh from one page build, unpacked and
# checked, and the page inside each started in Chromium as its platform. Needs the demo environment
# (tools/demo/up.sh); the page build goes to page/$OVZ_E2E_DIST (default dist-tv).
set -euo pipefail
cd "$(dirname "$0")/../page"
export OVZ_E2E_DIST=${OVZ_E2E_DIST:-dist-tv}
node --test --test-concurrency=1 test/tv/packages.e2e.mjs
