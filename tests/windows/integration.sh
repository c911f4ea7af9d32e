#!/usr/bin/env bash
# The Windows program under wine on a private Xvfb server, in two runs on a fresh data folder.
#   Served (--serve): it captures texts and an image that xclip copies (wine's clipboard is the
#   X server's), the vault read back with the sqlite3 tool holds them with their types, the
#   Credential Manager holds the master key, and the bridge answers on loopback with the token
#   of the printed page line. A picture it does not take is refused with a line. A start on a
#   vault that another program holds shut fails with status 1 and leaves the vault whole.
#   With its window: it opens the page in the app window of the browser that the App Paths entry
#   "msedge.exe" names, here tests/windows/page_window_stub.exe, which notes what is done to its
#   window and its command line. That command line holds a single-use page code, never the
#   token: the code is traded for the token once and refused after. The page's window commands,
#   a second launch, and the hotkey pressed twice reach that window; the second launch hands
#   over and ends. The tray icon docks in a system tray on the X display
#   (tests/tools/xembed_tray_host, from the Linux build), and its menu's first item shows the
#   window and its last one, "Quit", removes the icon while the program runs on. Closed, the
#   window opens again at the page's show with a fresh code.
# Records one outcome per check (tests/support/integration.sh); exits non-zero when any failed.
# Usage: tests/windows/integration.sh [BUILD_DIR] [LINUX_BUILD_DIR]
#   (WINEPREFIX set up by scripts/wine-tests.sh; LINUX_BUILD_DIR defaults to build)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/${1:-build-win}
tray_host=$root/${2:-build}/xembed_tray_host
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
source "$root/tests/support/integration.sh"
results_begin
check_prefix="windows: "

for tool in Xvfb xclip xdotool sqlite3 curl; do
  command -v "$tool" >/dev/null || { fail "$tool is not installed"; exit 1; }
done
[[ -x $tray_host ]] || { fail "$tray_host is not built"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-wine.XXXXXX")
cleanup() {
  wineserver -k >/dev/null 2>&1 </dev/null
  [[ -n ${tray_pid:-} ]] && kill "$tray_pid" 2>/dev/null
  [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb 1024x768x24 || exit 1
export DISPLAY=$xvfb_display

# Ends every wine process of the prefix and waits for the server to go. Wine's desktop process,
# which bridges the X clipboard, starts with the first program and keeps the display it found,
# so a session started earlier without this display must go too.
end_wine_session() {
  wineserver -k >/dev/null 2>&1 </dev/null
  bounded "ending the wine session" 60 wineserver -w >/dev/null 2>&1 </dev/null
}
end_wine_session

# Wine sets LOCALAPPDATA itself, to the prefix's user folder: the data folder is there, made
# fresh for this run together with the Credential Manager's entries.
wine cmd /c 'echo %LOCALAPPDATA%' >"$work/localappdata" 2>/dev/null </dev/null
local_dir=$(winepath -u "$(tr -d '\r\n' <"$work/localappdata")" 2>/dev/null </dev/null)
[[ -d $local_dir ]] || { fail "wine's LOCALAPPDATA folder is missing ($local_dir)"; exit 1; }
data_dir=$local_dir/Brindlemoor
rm -rf "$data_dir"
wine reg delete 'HKCU\Software\Wine\Credential Manager' /f >/dev/null 2>&1 </dev/null
vault=$data_dir/Brindlemoor.db
query() { sqlite3 -readonly "$vault" "$1" 2>/dev/null; }
# Sets port and token from a text holding the page's address.
take_page_address() {
  port=$(sed 's/.*127.0.0.1:\([0-9]*\)\/.*/\1/' <<<"$1")
  token=${1##*#token=}
}

# --- Served ---------------------------------------------------------------------------------
wine "$build/brindlemoor.exe" --serve >"$work/stdout" 2>"$work/stderr" </dev/null &
page_line() { grep -a -o 'Brindlemoor page: http://127.0.0.1:[0-9]*/#token=[0-9a-zA-Z_-]*' \
  "$work/stdout" | head -1; }
if ! await "the program prints its page line" 60 '[[ -n $(page_line) ]]'; then
  tail -n 20 "$work/stdout" "$work/stderr"
  exit 1
fi
line=$(page_line)
take_page_address "$line"
pass "prints the page line"

# Usage: copy_and_wait TEXT [TENTHS_OF_A_SECOND]; TEXT holds no quote.
copy_and_wait() {
  printf '%s' "$1" | xclip -selection clipboard -i
  wait_for "[[ \$(query \"SELECT count(*) FROM clipboard_entries WHERE content_full = '$1'\") -ge 1 ]]" "${2:-300}"
}
# The program's clipboard listener and wine's bridge to the X clipboard come up a moment after
# the page line, on a loaded machine seconds after it, and neither sees a copy made before: probe
# texts are copied until one is captured, so that the checks below each test one capture.
capture_probe() {
  local i
  for i in $(seq 30); do copy_and_wait "wine probe $i" 20 && return 0; done
  return 1
}
check "starts capturing within a minute of the page line" capture_probe
check "captures a first text" "copy_and_wait 'wine text one'"
check "captures a second text" "copy_and_wait 'https://example.org/from-wine'"
check "the texts are typed" \
  "[[ \$(query \"SELECT type FROM clipboard_entries WHERE content_full = 'https://example.org/from-wine'\") == url ]]"

# A 4x3 bitmap, offered as image/bmp: wine hands it to the program as CF_DIB.
python3 - "$work/picture.bmp" <<'PY'
import struct, sys
w, h = 4, 3
row = bytes([0, 0, 255] * w) + b"\0" * ((4 - (w * 3) % 4) % 4)
pixels = row * h
header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
size = 14 + len(header) + len(pixels)
open(sys.argv[1], "wb").write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54) + header + pixels)
PY
xclip -selection clipboard -t image/bmp -i "$work/picture.bmp"
check "captures an image" \
  "wait_for \"[[ \\\$(query \\\"SELECT count(*) FROM clipboard_entries WHERE type = 'image'\\\") -ge 1 ]]\" 300"

# A picture in a form the program does not take (16 bits a pixel), from another Windows
# program: refused with a line that says why, and the next copy is taken.
python3 -c '
import struct, sys
sys.stdout.buffer.write(struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 16, 0, 8, 0, 0, 0, 0) + bytes(8))
' >"$work/picture16.dib"
bounded "another program's copy" 60 wine "$build/other_app.exe" dib \
  "$(winepath -w "$work/picture16.dib" 2>/dev/null </dev/null)" >/dev/null 2>&1 </dev/null
check "a 16-bit picture is refused with a clear line" \
  "wait_for \"grep -aq 'could not read the copied image: unsupported bit depth: 16' '$work/stdout'\" 100"
check "the copy after it is taken" "copy_and_wait 'after the refused picture'"

wine reg query 'HKCU\Software\Wine\Credential Manager' >"$work/credentials" 2>/dev/null </dev/null
credentials=$(tr -d '\r' <"$work/credentials")
check "the Credential Manager holds the master key" "grep -qi 'master_key' <<<\"\$credentials\""

# Usage: call_status OPERATION [HEADER...]
call_status() {
  local operation=$1
  shift
  curl -s -o /dev/null -w '%{http_code}' -X POST "$@" -H 'Content-Type: application/json' \
    --data '[]' "http://127.0.0.1:$port/api/call/$operation"
}
status=$(call_status GetAppVersion -H "X-Brindlemoor-Token: $token")
check "the bridge answers a call with the token (HTTP $status)" "[[ $status == 200 ]]"
status=$(call_status GetAppVersion)
check "the bridge refuses a call without the token (HTTP $status)" "[[ $status == 403 ]]"
if ((failures)); then
  echo "windows: the served program's output:"
  tail -n 20 "$work/stdout" "$work/stderr"
fi
end_wine_session

# A vault that another program holds shut: the start fails with a clear line and status 1, and
# the vault is whole once it is free again.
entries=$(query "SELECT count(*) FROM clipboard_entries")
: >"$work/lock.out"
wine "$build/other_app.exe" lock "$(winepath -w "$vault" 2>/dev/null </dev/null)" 30000 \
  >"$work/lock.out" 2>&1 </dev/null &
await "another program locks the vault" 30 "grep -q held '$work/lock.out'"
bounded "a start on a locked vault" 60 wine "$build/brindlemoor.exe" --serve \
  >"$work/locked.out" 2>&1 </dev/null
locked_status=$?
check "a start on a locked vault ends with status 1 and says why (status $locked_status)" \
  "[[ $locked_status == 1 ]] && grep -aq 'unable to open database file' '$work/locked.out'"
end_wine_session
check "the vault is whole after the locked start" \
  "[[ \$(query 'PRAGMA integrity_check') == ok && \$(query 'SELECT count(*) FROM clipboard_entries') == $entries ]]"

# --- With its window --------------------------------------------------------------------------
title="Brindlemoor - Vault Application"
wine reg add 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe' /ve /f /d \
  "$(winepath -w "$build/page_window_stub.exe" 2>/dev/null </dev/null)" >/dev/null 2>&1 </dev/null
export BRINDLEMOOR_STUB_TITLE=$title
export BRINDLEMOOR_STUB_LOG
BRINDLEMOOR_STUB_LOG=$(winepath -w "$work/window.log" 2>/dev/null </dev/null)
: >"$work/window.log"
: >"$work/tray.out"
"$tray_host" >"$work/tray.out" 2>&1 &
tray_pid=$!
await "the system tray starts" 20 "grep -q '^ready' '$work/tray.out'"
wine "$build/brindlemoor.exe" >"$work/window.out" 2>&1 </dev/null &

if ! await "the program opens its page window" 60 "grep -aq '^args ' '$work/window.log'"; then
  tail -n 20 "$work/window.out"
  exit 1
fi
# The browser's command lines so far, one a line.
browser_args() { grep -a '^args ' "$work/window.log" | tr -d '\r'; }
# Sets url and code from the browser's command line number $1.
take_opening() {
  args=$(browser_args | sed -n "${1}p")
  url=$(grep -o -- '--app=http://127.0.0.1:[0-9]*/#code=[0-9a-f]*' <<<"$args")
  url=${url#--app=}
  code=${url##*#code=}
}
# Trades a page code for the token as the page does; prints the answer's body, then its status.
trade_code() {
  curl -s -X POST -H "X-Brindlemoor-Code: $1" -H "Origin: http://127.0.0.1:$port" \
    -w '\n%{http_code}' "http://127.0.0.1:$port/api/session"
}
take_opening 1
port=$(sed 's/.*127.0.0.1:\([0-9]*\)\/.*/\1/' <<<"$url")
check "opens the page in an app window of 960x680, at a page code" \
  "[[ -n \$url && \${#code} == 64 && \$args == *' --window-size=960,680 '* ]]"
traded=$(trade_code "$code")
token=$(sed -n 's/^{"token":"\([0-9a-f]*\)"}$/\1/p' <<<"$traded")
check "the page code is traded for the token (HTTP ${traded##*$'\n'})" "[[ \${#token} == 64 ]]"
traded=$(trade_code "$code")
status=${traded##*$'\n'}
check "the page code works once (HTTP $status)" \
  "[[ $status == 403 && \$traded == *'the page code was used already'* ]]"
check "the page is titled as the window the program looks for" \
  "curl -s 'http://127.0.0.1:$port/' | grep -qF '<title>$title</title>'"
status=$(call_status GetAppVersion -H "X-Brindlemoor-Token: $token")
check "the bridge answers the window's page (HTTP $status)" "[[ $status == 200 ]]"

# What the stand-in noted about its window, after the start-up lines.
window_events() { grep -a -v '^args ' "$work/window.log" | tr -d '\r'; }
# Runs a command, then waits for the window to note EVENT after what it had noted before.
# Usage: expect_window STEP EVENT COMMAND...
expect_window() {
  local step=$1 event=$2 before
  shift 2
  before=$(window_events | wc -l)
  "$@"
  await "$step" 20 "window_events | tail -n +$((before + 1)) | grep -qx '$event'" && pass "$step"
}
window_command() {
  local status
  status=$(curl -s -o /dev/null -w '%{http_code}' -X POST -H "X-Brindlemoor-Token: $token" \
    "http://127.0.0.1:$port/api/window/$1")
  [[ $status == 204 ]] || fail "the window command $1 answered HTTP $status"
}
await "the window is shown" 20 "window_events | grep -qx shown"
expect_window "the page's minimise minimises the window" minimised window_command minimise

second_launch() {
  bounded "a second launch" 60 wine "$build/brindlemoor.exe" >"$work/second.out" 2>&1 </dev/null
  second_status=$?
}
expect_window "a second launch restores the minimised window" restored second_launch
check "the second launch hands over and ends with 0 (status $second_status)" \
  "[[ $second_status == 0 ]] && grep -aq 'already running; handed the launch over' '$work/second.out'"

expect_window "the page's toggle-maximise maximises the window" maximised \
  window_command toggle-maximise
expect_window "the page's toggle-maximise again restores it" restored window_command toggle-maximise
expect_window "the page's hide hides the window" hidden window_command hide
expect_window "the page's show shows it again" shown window_command show

# Wine sees keys only while one of its windows has the X focus: the first press goes to the page
# window, the second (once it is hidden) to another window of wine's.
press_hotkey() { xdotool windowfocus --sync "$1" key --clearmodifiers ctrl+shift+alt+v; }
await "the hotkey is registered" 20 "grep -aq 'registered Ctrl+Shift+Alt+V' '$work/window.out'"
page_window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1)
expect_window "the hotkey hides the shown window" hidden press_hotkey "$page_window"
BRINDLEMOOR_STUB_TITLE="another window" BRINDLEMOOR_STUB_LOG=$(winepath -w "$work/other.log") \
  wine "$build/page_window_stub.exe" >/dev/null 2>&1 </dev/null &
await "another window opens" 30 "xdotool search --name '^another window\$' >/dev/null 2>&1"
other_window=$(xdotool search --name '^another window$' 2>/dev/null | head -1)
expect_window "the hotkey shows the hidden window again" shown press_hotkey "$other_window"
check "each press is logged" \
  "[[ \$(grep -ac 'Ctrl+Shift+Alt+V pressed' '$work/window.out') == 2 ]]"

# The tray: its icon docks; a right-click on it opens the menu, and a click picks the menu's
# first item ("Show Brindlemoor") or its last ("Quit").
check "the tray icon docks in the system tray" \
  "wait_for \"grep -q '^docked ' '$work/tray.out'\" 300"
visible_windows() { xdotool search --onlyvisible --class . 2>/dev/null | sort; }
# Usage: tray_menu_pick first|last
tray_menu_pick() {
  local before frame menu X Y WIDTH HEIGHT
  frame=$(awk '$1 == "docked" {print $2; exit}' "$work/tray.out")
  before=$(visible_windows)
  xdotool mousemove --sync --window "$frame" 16 16 click 3
  opened() { comm -13 <(echo "$before") <(visible_windows) | head -1; }
  await "the tray menu opens" 20 '[[ -n $(opened) ]]' || return 1
  menu=$(opened)
  eval "$(xdotool getwindowgeometry --shell "$menu")"
  if [[ $1 == first ]]; then Y=$((Y + 10)); else Y=$((Y + HEIGHT - 10)); fi
  xdotool mousemove --sync $((X + WIDTH / 2)) "$Y" click 1
}
expect_window "the page's hide hides the window again" hidden window_command hide
expect_window "the tray menu's first item shows the window" shown tray_menu_pick first
tray_menu_pick last
await "the tray menu's Quit removes the icon" 20 "grep -q '^undocked ' '$work/tray.out'" &&
  pass "the tray menu's Quit removes the icon"
check "the tray's end is logged" \
  "wait_for \"grep -aq 'Tray exited safely without shutting down' '$work/window.out'\" 100"
status=$(call_status GetAppVersion -H "X-Brindlemoor-Token: $token")
check "the program runs on without its tray (HTTP $status)" "[[ $status == 200 ]]"

# Closed by the user, the window is gone; the page's show opens it again, at a code of its own.
bounded "closing the page window" 30 wine "$build/other_app.exe" close "$title" \
  >/dev/null 2>&1 </dev/null
await "the page window closes" 20 "! xdotool search --name '^$title\$' >/dev/null 2>&1"
window_command show
if await "the page window opens again" 30 "[[ \$(browser_args | wc -l) -ge 2 ]]"; then
  first_code=$code
  take_opening 2
  traded=$(trade_code "$code")
  check "the window opened again holds a fresh code, traded for the same token" \
    "[[ \${#code} == 64 && \$code != \$first_code && \$traded == *'\"token\":\"$token\"'* ]]"
fi
check "no command line of the browser holds the token" \
  "[[ \$(browser_args | wc -l) -ge 1 && -n \$token ]] && ! browser_args | grep -q \"\$token\""

if ((failures)); then
  echo "windows: the program's output and its window's events:"
  tail -n 30 "$work/window.out"
  window_events
fi
# Run alone, the script prints its own closing line; under scripts/wine-tests.sh that one does.
if [[ -n ${results_owned:-} ]]; then
  results_summary
else
  exit $((failures > 0))
fi
