#!/usr/bin/env bash
# Runs the unit layer under the sanitizers: every unit test with AddressSanitizer and
# UndefinedBehaviorSanitizer (the fuzz build), and the tests of the code that runs on several
# threads with ThreadSanitizer. Any report fails its test. Ends with "N passed, N failed,
# N skipped" over both runs.
# Usage: scripts/sanitizer-tests.sh
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/support/tsan.supp"
# Reports name functions and lines when a symbolizer is installed.
symbolizer=$(command -v llvm-symbolizer-16 llvm-symbolizer | head -1)
if [[ -n $symbolizer ]]; then
  for var in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    export "$var=${!var}:external_symbolizer_path=$symbolizer"
  done
fi
passed=0 failed=0 skipped=0 status=0
for kind in fuzz thread; do
  dir=$([[ $kind == fuzz ]] && echo build-fuzz || echo build-tsan)
  echo "== sanitizers: unit tests in $dir"
  scripts/sanitized-build.sh "$kind" unit_tests || { status=1; continue; }
  out=$(mktemp)
  # Instrumented code runs tens of times slower: the search over a 200 KB text with a 100 KB
  # wildcard pattern takes 90 s here on an idle machine and 4 minutes on a busy one.
  UNIT_TEST_TIMEOUT=${UNIT_TEST_TIMEOUT:-1200} scripts/unit-tests.sh "$dir" | tee "$out"
  ((PIPESTATUS[0] == 0)) || status=1
  if [[ $(tail -1 "$out") =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed,\ ([0-9]+)\ skipped$ ]]; then
    passed=$((passed + BASH_REMATCH[1])) failed=$((failed + BASH_REMATCH[2]))
    skipped=$((skipped + BASH_REMATCH[3]))
  else
    status=1
  fi
  rm -f "$out"
done
echo "$passed passed, $failed failed, $skipped skipped"
exit "$status"
