#!/usr/bin/env bash
# Films and search on the demo's large account; see README.md.
set -euo pipefail
cd "$(dirname "$0")"
OVZ_E2E_DIST=${OVZ_E2E_DIST:-dist-vod} exec node run.mjs "$@"
