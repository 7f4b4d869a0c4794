#!/usr/bin/env bash
# Lint of the host's C++: clang-format (layout as .clang-format says) and clang-tidy (checks as
# .clang-tidy says) over host/src and host/tests, with zero findings allowed. clang-tidy reads the
# compile commands of a configured build (build/ unless BUILD_DIR says otherwise).
#   scripts/host-lint.sh            clang-format on every host source, clang-tidy on the sources
#                                   changed since main (clang-tidy on all of them takes well over
#                                   8 minutes on two cores)
#   scripts/host-lint.sh --all      clang-tidy on every host source
#   scripts/host-lint.sh --src      clang-tidy on every source of the program (host/src), the test
#                                   command's choice, without bugprone-unchecked-optional-access:
#                                   its data-flow analysis alone runs for more than ten minutes on
#                                   a few of the network sources on two cores (--all keeps it)
#   scripts/host-lint.sh --format   clang-format only
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
JOBS=${JOBS:-2}

mapfile -t sources < <(find host/src host/tests -path host/tests/data -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
clang-format --dry-run --Werror "${sources[@]}"
echo "host-lint: clang-format clean (${#sources[@]} files)"
[ "${1:-}" = "--format" ] && exit 0

if [ ! -f "$BUILD_DIR/compile_commands.json" ]; then
  echo "host-lint: $BUILD_DIR/compile_commands.json is missing: configure the build first" >&2
  exit 1
fi
# Translation units only (headers are checked through them); the fuzz harnesses build only in the
# clang fuzzing build and are not in these compile commands.
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '/fuzz/' | grep -v '^host/tests/e2e/')
extra=()
if [ "${1:-}" = "--src" ]; then
  mapfile -t units < <(printf '%s\n' "${units[@]}" | grep '^host/src/')
  extra=(--checks=-bugprone-unchecked-optional-access)
elif [ "${1:-}" != "--all" ]; then
  # A changed header counts through every unit: those are few, and a header is checked only in one.
  base=$(git merge-base HEAD main 2>/dev/null || echo HEAD)
  mapfile -t changed < <({ git diff --name-only "$base" -- host/src host/tests; git ls-files --others --exclude-standard host/src host/tests; } | sort -u)
  if printf '%s\n' "${changed[@]}" | grep -q '\.h$'; then :; else
    mapfile -t units < <(printf '%s\n' "${units[@]}" | grep -Fxf <(printf '%s\n' "${changed[@]}") || true)
  fi
fi
if [ ${#units[@]} -eq 0 ]; then
  echo "host-lint: clang-tidy has nothing changed to check"
  exit 0
fi
# clang-tidy 16 (the clang the fuzzing build uses): it spells the standard c++2b, and libstdc++ 12
# offers std::expected only to compilers announcing C++20 concepts in full (see scripts/fuzz.sh).
TIDY=${CLANG_TIDY:-clang-tidy-16}
DB=$(mktemp -d)
trap 'rm -rf "$DB"' EXIT
sed 's/-std=c++23/-std=c++2b/g' "$BUILD_DIR/compile_commands.json" > "$DB/compile_commands.json"
printf '%s\n' "${units[@]}" | xargs -P "$JOBS" -n 4 "$TIDY" -p "$DB" --quiet "${extra[@]}" \
  --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L --extra-arg=-Wno-builtin-macro-redefined
echo "host-lint: clang-tidy clean (${#units[@]} files)"
