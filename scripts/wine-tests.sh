#!/usr/bin/env bash
# The Windows layer: cross-builds the program and the unit tests (scripts/build-windows.sh), runs
# the unit tests under wine (less the cases in tests/windows-unit-filter.txt, each of which says
# why it cannot hold on Windows; they count as skipped), the integration test
# tests/windows/integration.sh and the setup program's test tests/windows/installer.sh. One wine
# prefix in BUILD_DIR/wineprefix and one wineserver, started once, serve every run. Ends with
# "N passed, N failed, N skipped".
# `scripts/wine-tests.sh --can-run` only tells (exit status, reason on stdout) whether wine runs.
# Usage: scripts/wine-tests.sh [BUILD_DIR] [LINUX_BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

can_run() {
  command -v wine >/dev/null 2>&1 || { echo "wine is not installed"; return 1; }
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 ||
    { echo "mingw-w64 is not installed"; return 1; }
  wine --version >/dev/null 2>&1 || { echo "wine does not start"; return 1; }
}
if [[ ${1:-} == --can-run ]]; then
  can_run
  exit
fi

build=${1:-build-win}
export WINEPREFIX=$root/$build/wineprefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko download prompts: the program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

started=$SECONDS
if ! scripts/build-windows.sh "$build"; then
  echo "windows: the cross build failed"
  echo "0 passed, 1 failed"
  exit 1
fi
echo "windows: cross build took $((SECONDS - started)) s"

source tests/support/integration.sh
results_begin
# Some unit cases make real windows (bringing a window to the front), so wine needs an X display,
# and it must have it from its first process on: wine's desktop process starts with the first
# program (wineboot too) and keeps the display it found, and with none every later window fails.
# A display of our own: one inherited from the caller may be gone or someone else's.
start_xvfb 1024x768x24 || { results_summary; exit 1; }
export DISPLAY=$xvfb_display
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  wineboot --init >/dev/null 2>&1 </dev/null
fi
# One server for all runs, ended when the layer ends.
wineserver -p >/dev/null 2>&1 </dev/null
trap 'wineserver -k >/dev/null 2>&1; kill "$xvfb_pid" 2>/dev/null' EXIT
filter=$(grep -v -e '^#' -e '^$' tests/windows-unit-filter.txt | paste -sd:)
results_record skip "$(grep -c -v -e '^#' -e '^$' tests/windows-unit-filter.txt)" \
  "unit tests that cannot hold on Windows"
log=$(mktemp "${TMPDIR:-/tmp}/brindlemoor-wine-unit.XXXXXX")
unit_started=$SECONDS
# Into a file, not a pipe: wine's service processes inherit the output and outlive the run.
# Each test's start is in the file, so that a run that hangs or dies names the test it was in;
# what is shown is the failures and the summary.
unit_bound=600
timeout "$unit_bound" wine "$build/unit_tests.exe" "--gtest_filter=-$filter" >"$log" 2>&1
status=$?
sed -i 's/\r$//' "$log"
grep -v -e '^\[processor\]' -e '^[0-9]\{4\}/[0-9][0-9]/' -e '^\[ RUN      \]' \
  -e '^\[       OK \]' -e '^\[----------\]' -e '^Note: Google Test filter' -e '^$' "$log"
ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\? from .* ran\..*/\1/p' "$log" | tail -1)
unit_failed=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\?, listed below:/\1/p' "$log" | tail -1)
if [[ -z $ran ]]; then
  last=$(sed -n 's/^\[ RUN      \] //p' "$log" | tail -1)
  if ((status == 124)); then
    echo "windows: the unit tests did not end within $unit_bound s; the last one started: $last"
  else
    echo "windows: the unit tests ended early (exit status $status) in $last"
  fi
  unit_failed=1 ran=1
fi
unit_failed=${unit_failed:-0}
((status != 0 && unit_failed == 0)) && unit_failed=1
results_record pass $((ran - unit_failed)) "unit tests under wine"
((unit_failed)) && results_record fail "$unit_failed" "unit tests under wine"
echo "windows: unit tests under wine took $((SECONDS - unit_started)) s"
rm -f "$log"

int_started=$SECONDS
run_child "windows integration" 600 tests/windows/integration.sh "$build" "${2:-build}"
echo "windows: integration under wine took $((SECONDS - int_started)) s"

installer_started=$SECONDS
run_child "windows installer" 600 tests/windows/installer.sh "$build"
echo "windows: the setup program under wine took $((SECONDS - installer_started)) s"

results_summary
