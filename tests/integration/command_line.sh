#!/usr/bin/env bash
# The program as installed software: its command line (help, version, refused options, a fixed
# port, the commands that act on a running instance) and start at login. The scenarios are in
# scenarios/command_line_test.py and scenarios/start_at_login_test.py.
# Usage: tests/integration/command_line.sh BUILD_DIR; ends with "N passed, N failed, N skipped".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
results_begin
build=$(cd "${1:?usage: command_line.sh BUILD_DIR}" && pwd)
/usr/bin/python3 -c 'import pytest' 2>/dev/null ||
  { fail "command line: python3-pytest is not installed"; results_summary; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-command-line.XXXXXX")
trap 'rm -rf "$root"' EXIT
run_pytest "command line scenarios" 300 "$here/scenarios/command_line_test.py" \
  "$here/scenarios/start_at_login_test.py" --build-dir "$build" --basetemp "$root/pytest"
results_summary
