#!/usr/bin/env bash
# The Windows program under wine on a private Xvfb server: started with --serve on a fresh data
# folder, it captures texts and an image that xclip copies (wine's clipboard is the X server's),
# the vault read back with the sqlite3 tool holds them with their types, the Credential Manager
# holds the master key, and the bridge answers on loopback with the token of the printed page
# line. Prints one line per check; exits non-zero when any failed.
# Usage: tests/windows/integration.sh [BUILD_DIR]   (WINEPREFIX set up by scripts/wine-tests.sh)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/${1:-build-win}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
source "$root/tests/support/integration.sh"
failures=0
fail() { echo "FAIL: windows: $1"; failures=$((failures + 1)); }
pass() { echo "ok: windows: $1"; }
check() { if eval "$2"; then pass "$1"; else fail "$1"; fi; }

for tool in Xvfb xclip sqlite3 curl; do
  command -v "$tool" >/dev/null || { fail "$tool is not installed"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-wine.XXXXXX")
pid=""
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
start_xvfb || exit 1
export DISPLAY=$xvfb_display
# Wine's desktop process, which bridges the X clipboard, starts with the first program and keeps
# the display it found: a session started earlier without this display is ended first.
wineserver -k >/dev/null 2>&1 </dev/null
wineserver -w >/dev/null 2>&1 </dev/null

# Wine sets LOCALAPPDATA itself, to the prefix's user folder: the data folder is there, made
# fresh for this run together with the Credential Manager's entries.
wine cmd /c 'echo %LOCALAPPDATA%' >"$work/localappdata" 2>/dev/null </dev/null
local_dir=$(winepath -u "$(tr -d '\r\n' <"$work/localappdata")" 2>/dev/null </dev/null)
[[ -d $local_dir ]] || { fail "wine's LOCALAPPDATA folder is missing ($local_dir)"; exit 1; }
data_dir=$local_dir/Brindlemoor
rm -rf "$data_dir"
wine reg delete 'HKCU\Software\Wine\Credential Manager' /f >/dev/null 2>&1 </dev/null
wine "$build/brindlemoor.exe" --serve >"$work/stdout" 2>"$work/stderr" </dev/null &
pid=$!
page_line() { grep -a -o 'Brindlemoor page: http://127.0.0.1:[0-9]*/#token=[0-9a-zA-Z_-]*' \
  "$work/stdout" | head -1; }
if ! wait_for '[[ -n $(page_line) ]]' 600; then
  fail "the program printed no page line within 60 s"
  cat "$work/stdout" "$work/stderr" | tail -20
  exit 1
fi
line=$(page_line)
port=$(sed 's/.*127.0.0.1:\([0-9]*\)\/.*/\1/' <<<"$line")
token=${line##*#token=}
pass "prints the page line"

vault=$data_dir/Brindlemoor.db
query() { sqlite3 -readonly "$vault" "$1" 2>/dev/null; }
copy_and_wait() {
  printf '%s' "$1" | xclip -selection clipboard -i
  wait_for "[[ \$(query \"SELECT count(*) FROM clipboard_entries WHERE content_full = '$1'\") -ge 1 ]]" 300
}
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

wine reg query 'HKCU\Software\Wine\Credential Manager' >"$work/credentials" 2>/dev/null </dev/null
credentials=$(tr -d '\r' <"$work/credentials")
check "the Credential Manager holds the master key" "grep -qi 'master_key' <<<\"\$credentials\""

status=$(curl -s -o /dev/null -w '%{http_code}' -X POST -H "X-Brindlemoor-Token: $token" \
  -H 'Content-Type: application/json' --data '[]' "http://127.0.0.1:$port/api/call/GetAppVersion")
check "the bridge answers a call with the token (HTTP $status)" "[[ $status == 200 ]]"
status=$(curl -s -o /dev/null -w '%{http_code}' -X POST --data '[]' \
  "http://127.0.0.1:$port/api/call/GetAppVersion")
check "the bridge refuses a call without the token (HTTP $status)" "[[ $status == 403 ]]"

if ((failures)); then
  echo "windows: the program's output:"
  tail -n 20 "$work/stdout" "$work/stderr"
fi
exit $((failures > 0))
