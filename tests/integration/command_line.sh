#!/usr/bin/env bash
# The program as installed software: its command line (help, version, refused options, a fixed
# port, the commands that act on a running instance) and start at login. The scenarios are in
# scenarios/command_line_test.py and scenarios/start_at_login_test.py.
# Usage: tests/integration/command_line.sh BUILD_DIR; ends with "N passed, N failed, N skipped".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
scenario_layer command-line 300 "${1:?usage: command_line.sh BUILD_DIR}" \
  "$here/scenarios/command_line_test.py" "$here/scenarios/start_at_login_test.py"
