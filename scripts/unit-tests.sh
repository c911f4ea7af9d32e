#!/usr/bin/env bash
# Runs the unit layer (every test gtest_discover_tests found in the build folder) with ctest and
# ends with the line "N passed, N failed, N skipped". No test found is an error. Each test is
# bounded at UNIT_TEST_TIMEOUT seconds (300 unless set).
# Usage: scripts/unit-tests.sh [BUILD_DIR] [extra ctest arguments...]
set -uo pipefail
build=${1:-build}
shift $(($# ? 1 : 0))
[[ -x "$build/unit_tests" ]] || { echo "unit: $build/unit_tests is not built"; exit 1; }
out=$(mktemp "${TMPDIR:-/tmp}/brindlemoor-ctest.XXXXXX")
trap 'rm -f "$out"' EXIT
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" --timeout "${UNIT_TEST_TIMEOUT:-300}" "$@" |
  tee "$out"
status=${PIPESTATUS[0]}

# ctest's summary: "100% tests passed, 0 tests failed out of 345", then the tests that did not
# run, each marked "(Skipped)" when the test skipped itself (GTEST_SKIP).
summary='^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)'
line=$(grep -E "$summary" "$out" | tail -1)
if [[ ! $line =~ $summary ]]; then
  echo "unit: ctest printed no summary (exit status $status)"
  exit 1
fi
failed=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$out")
echo "$((total - failed - skipped)) passed, $failed failed, $skipped skipped"
exit "$status"
