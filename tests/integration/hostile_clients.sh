#!/usr/bin/env bash
# The page bridge against other local programs that hold connections open without finishing
# their requests (tests/integration/hostile_clients.py says what it does and checks), on the
# built program with a temporary data folder. Bounded; ends with "N passed, N failed, N skipped".
# Usage: tests/integration/hostile_clients.sh BUILD_DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
results_begin
build=${1:?usage: hostile_clients.sh BUILD_DIR}
bin="$(cd "$build" && pwd)/brindlemoor"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
run_child "hostile clients" 180 /usr/bin/python3 "$here/hostile_clients.py" "$bin" "$tmp"
results_summary
