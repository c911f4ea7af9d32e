#!/usr/bin/env bash
# Runs the whole program with its window against a private Xvfb server and a private D-Bus
# session, and checks it from outside: the scenarios are in scenarios/shell_test.py. This script
# only sets up the session (its own home, runtime folder, bus and display) and runs them.
# Usage: tests/integration/shell.sh BUILD_DIR; ends with "N passed, N failed, N skipped".
set -uo pipefail
build=$(cd "${1:?usage: shell.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
results_begin

if [[ ${2:-} != --inside ]]; then
  for tool in Xvfb xdotool dbus-run-session timeout /usr/bin/python3; do
    command -v "$tool" >/dev/null || { fail "shell: $tool is not installed"; results_summary; exit 1; }
  done
  /usr/bin/python3 -c 'import pytest' 2>/dev/null ||
    { fail "shell: python3-pytest is not installed"; results_summary; exit 1; }
  home=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-shell.XXXXXX")
  trap 'rm -rf "$home"' EXIT
  mkdir -p "$home/run" && chmod 700 "$home/run"
  # A clean session: its own home, runtime folder and bus; nothing of the caller's desktop.
  run_child "window session" 900 env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    TZ="${TZ:-UTC}" BRINDLEMOOR_RESULTS="$BRINDLEMOOR_RESULTS" \
    BRINDLEMOOR_SCREENSHOT="${BRINDLEMOOR_SCREENSHOT:-}" SHELL_TEST_FILTER="${SHELL_TEST_FILTER:-}" \
    dbus-run-session -- "$0" "$build" --inside
  results_summary
  exit $?
fi

xvfb_pid=
trap '[[ -n $xvfb_pid ]] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }' EXIT
start_xvfb 1280x900x24 || exit 1
DISPLAY=$xvfb_display run_pytest "window scenarios" 840 "$here/scenarios/shell_test.py" \
  --build-dir "$build" --basetemp "$HOME/pytest"
