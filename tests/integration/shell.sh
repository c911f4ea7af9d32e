#!/usr/bin/env bash
# Runs the whole program with its window against a private Xvfb server and a private D-Bus
# session, and checks it from outside: the window tests (integration_tests, filter Shell*) and
# the tray, read back by a tray host on the session bus.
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
DISPLAY=$xvfb_display BRINDLEMOOR_BIN="$build/brindlemoor" run_gtest "window tests" 600 \
  "$build/integration_tests" --gtest_filter="${SHELL_TEST_FILTER:-Shell*}"

trayData=$(mktemp -d)
if DISPLAY=$xvfb_display bounded "tray host" 300 /usr/bin/python3 "$here/tray_host.py" \
  "$build/brindlemoor" "$trayData"; then
  pass "tray menu read back by a tray host"
else
  fail "tray menu read back by a tray host"
fi
rm -rf "$trayData"

# The native file dialogs of --serve on a display, answered with the keyboard as a user does:
# an export to a typed path, an import file picked, and a cancelled pick.
dialogData=$(mktemp -d)
answer="$here/../e2e/support/answer-dialog.sh"
DISPLAY=$xvfb_display LOCALAPPDATA="$dialogData" "$build/brindlemoor" --serve >"$dialogData/stdout" 2>&1 &
serve_pid=$!
if await "serving with dialogs" 60 "grep -q 'Brindlemoor page: ' '$dialogData/stdout'"; then
  url=$(grep -oE 'http://[^ ]+' "$dialogData/stdout" | head -1)
  base=${url%%/#*}
  token=${url##*#token=}
  api() { curl -s -m 60 -X POST -H "X-Brindlemoor-Token: $token" -d "$2" "$base/api/call/$1"; }
  api CreateManualEntry '["a clip for the dialogs","","text"]' >/dev/null
  api ExportClips '[["text"],false]' >"$dialogData/export" &
  DISPLAY=$xvfb_display bounded "answering Export Clips" 60 "$answer" "Export Clips" "$dialogData/out.clipbundle"
  wait $!
  check "export to the typed path" "grep -q '\"exported\":1' '$dialogData/export' && [ -s '$dialogData/out.clipbundle' ]"
  api PickImportFile '[]' >"$dialogData/pick" &
  DISPLAY=$xvfb_display bounded "answering Import Clips" 60 "$answer" "Import Clips" "$dialogData/out.clipbundle"
  wait $!
  check "import file picked" "[ \"\$(cat '$dialogData/pick')\" = '\"$dialogData/out.clipbundle\"' ]"
  api PickImportFile '[]' >"$dialogData/pick" &
  DISPLAY=$xvfb_display bounded "cancelling Import Clips" 60 "$answer" "Import Clips" cancel
  wait $!
  check "cancelled pick answers an empty path" "[ \"\$(cat '$dialogData/pick')\" = '\"\"' ]"
fi
stop_child "$serve_pid" TERM "serving with dialogs, SIGTERM"
rm -rf "$dialogData"

# The window on a desktop without a session bus: it comes up with its page, and nothing gets a
# bus autolaunched (such a bus, and what it activates, would outlive the program).
nobus=$(mktemp -d)
mkdir -p "$nobus/run" && chmod 700 "$nobus/run"
env -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$xvfb_display" XDG_RUNTIME_DIR="$nobus/run" \
  LOCALAPPDATA="$nobus/data" NO_BUS_RUN="$nobus" "$build/brindlemoor" >"$nobus/stdout" 2>&1 &
nobus_pid=$!
if await "window without a session bus" 60 "[[ -n \$(processes_with_env 'NO_BUS_RUN=$nobus' WebKitWebProces) ]]"; then
  pass "the window comes up without a session bus"
  sleep 3 # what would autolaunch does so as the toolkit, tray and page start
  check "no bus autolaunched for the window" "[[ -z \$(stray_daemons 'NO_BUS_RUN=$nobus') ]]"
fi
stop_child "$nobus_pid" TERM "window without a session bus, SIGTERM"
strays=$(stray_daemons "NO_BUS_RUN=$nobus")
[[ -n $strays ]] && kill $strays 2>/dev/null
rm -rf "$nobus"
