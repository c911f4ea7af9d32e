#!/usr/bin/env bash
# Runs the unit layer RUNS times in a row while stress-ng keeps every core busy, to find tests
# that pass only on an idle machine. ctest runs 4 tests at a time (twice this machine's cores), so
# the tests also contend with each other. Everything runs at low priority (nice 10): the machine
# is shared. Prints one line per run and a closing "N passed, N failed" counted in runs.
# Usage: scripts/unit-under-load.sh [RUNS] [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10}
build=${2:-build}
command -v stress-ng >/dev/null || { echo "stress-ng is missing: run scripts/bootstrap.sh"; exit 1; }
log_dir=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-load.XXXXXX")
nice -n 10 stress-ng --cpu "$(nproc)" --timeout $((runs * 900))s --quiet &
hog=$!
trap 'kill "$hog" 2>/dev/null; wait "$hog" 2>/dev/null' EXIT
passed=0
failed=0
for run in $(seq "$runs"); do
  started=$SECONDS
  if nice -n 10 "$root/scripts/unit-tests.sh" "$build" -j4 >"$log_dir/run-$run.log" 2>&1; then
    passed=$((passed + 1))
    verdict=passed
  else
    failed=$((failed + 1))
    verdict="FAILED: $(grep -E '^\s*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)' \
      "$log_dir/run-$run.log" | tr -s ' \t' ' ' | paste -sd';')"
  fi
  echo "run $run: $(tail -1 "$log_dir/run-$run.log") - $verdict [$((SECONDS - started)) s]"
done
echo "logs in $log_dir"
echo "$passed passed, $failed failed"
((failed == 0))
