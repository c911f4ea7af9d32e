#!/usr/bin/env bash
# Kills the built program with SIGKILL in the middle of its writes and checks what it finds when
# it starts again: the scenarios are in scenarios/crash_test.py. This script only sets up what
# they run on: a private Xvfb server for the copies, and a private D-Bus session with an unlocked
# gnome-keyring, so that pictures are stored encrypted.
# Usage: tests/integration/crash.sh BUILD_DIR; ends with "N passed, N failed, N skipped".
set -uo pipefail
build=$(cd "${1:?usage: crash.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
results_begin
keyring_session_layer crash 700 "$here/scenarios/crash_test.py" "$build" "${2:-}"
