#!/usr/bin/env bash
# Runs the X11 clipboard tests against a private Xvfb server on a free display number.
# Usage: tests/integration/x11.sh BUILD_DIR; ends with "N passed, N failed, N skipped".
set -uo pipefail
build=${1:?usage: x11.sh BUILD_DIR}
source "$(dirname "$0")/../support/integration.sh"
results_begin
for tool in Xvfb xclip timeout; do
  command -v "$tool" >/dev/null || { fail "x11: $tool is not installed"; results_summary; exit 1; }
done
# The tests' other application besides xclip.
[[ -x "$build/x11_test_owner" ]] || { fail "x11: $build/x11_test_owner not built"; results_summary; exit 1; }

xvfb_pid=
trap '[[ -n $xvfb_pid ]] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }' EXIT
if start_xvfb; then
  DISPLAY=$xvfb_display run_gtest "X11 clipboard tests" 300 "$build/integration_tests" \
    --gtest_filter='X11*'
fi
results_summary
