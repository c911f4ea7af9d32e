#!/usr/bin/env bash
# Starts the built program the way a user does, on temporary data folders, and checks what it
# leaves behind and how it ends: the scenarios are in scenarios/program_test.py.
# Usage: tests/integration/program.sh BUILD_DIR; ends with "N passed, N failed, N skipped".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
scenario_layer program 600 "${1:?usage: program.sh BUILD_DIR}" "$here/scenarios/program_test.py"
