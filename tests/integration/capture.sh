#!/usr/bin/env bash
# Drives clipboard capture end to end: the scenarios are in scenarios/capture_test.py. This script
# only sets up what they run on: a private Xvfb server for the copies, and a private D-Bus session
# with an unlocked gnome-keyring, which the scenario that wants a keyring hands to the program
# (the others give it no bus at all).
# Usage: tests/integration/capture.sh BUILD_DIR; ends with "N passed, N failed, N skipped".
set -uo pipefail
build=$(cd "${1:?usage: capture.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
results_begin
keyring_session_layer capture 400 "$here/scenarios/capture_test.py" "$build" "${2:-}"
