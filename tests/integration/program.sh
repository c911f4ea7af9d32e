#!/usr/bin/env bash
# Starts the built program the way a user does, on temporary data folders, and checks what it
# leaves behind and how it ends: the scenarios are in scenarios/program_test.py.
# Usage: tests/integration/program.sh BUILD_DIR; ends with "N passed, N failed, N skipped".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
results_begin
build=$(cd "${1:?usage: program.sh BUILD_DIR}" && pwd)
/usr/bin/python3 -c 'import pytest' 2>/dev/null ||
  { fail "program: python3-pytest is not installed"; results_summary; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-program.XXXXXX")
trap 'rm -rf "$root"' EXIT
run_pytest "program scenarios" 600 "$here/scenarios/program_test.py" --build-dir "$build" \
  --basetemp "$root/pytest"
results_summary
