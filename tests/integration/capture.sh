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

if [[ ${2:-} != --inside ]]; then
  for tool in Xvfb xclip dbus-run-session gnome-keyring-daemon gdbus timeout /usr/bin/python3; do
    command -v "$tool" >/dev/null || { fail "capture: $tool is not installed"; results_summary; exit 1; }
  done
  /usr/bin/python3 -c 'import pytest' 2>/dev/null ||
    { fail "capture: python3-pytest is not installed"; results_summary; exit 1; }
  /usr/bin/python3 -c 'import gi; gi.require_version("Secret", "1")' 2>/dev/null ||
    { fail "capture: python3-gi with gir1.2-secret-1 is missing"; results_summary; exit 1; }
  [[ -x $build/x11_test_owner ]] || { fail "capture: x11_test_owner is not built"; results_summary; exit 1; }
  home=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-capture.XXXXXX")
  mkdir -p "$home/run" && chmod 700 "$home/run"
  xvfb_pid=
  cleanup() {
    if [[ -n $xvfb_pid ]]; then
      kill "$xvfb_pid" 2>/dev/null
      wait "$xvfb_pid" 2>/dev/null
      stop_xclips "$xvfb_display"
    fi
    # A keyring daemon outlives its bus only if something went badly wrong; stop it by its id.
    [[ -f $home/keyring.pid ]] && stop_pid "$(cat "$home/keyring.pid")" gnome-keyring-daemon
    rm -rf "$home"
  }
  trap cleanup EXIT
  start_xvfb || { results_summary; exit 1; }
  # A clean session: its own home, runtime folder and bus; nothing of the caller's desktop. The
  # display is handed on by name only: the keyring must start without one, or it would wait on a
  # prompt no one sees.
  run_child "capture session" 400 env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
    TZ=UTC BRINDLEMOOR_RESULTS="$BRINDLEMOOR_RESULTS" SCENARIO_DISPLAY="$xvfb_display" \
    dbus-run-session -- "$0" "$build" --inside
  results_summary
  exit $?
fi

keyring_pid=
trap stop_keyring EXIT
start_keyring "$HOME/keyring.log" pw || exit 1
DISPLAY=$SCENARIO_DISPLAY run_pytest "capture scenarios" 360 "$here/scenarios/capture_test.py" \
  --build-dir "$build" --basetemp "$HOME/pytest"
