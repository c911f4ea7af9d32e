#!/usr/bin/env bash
# The Windows setup program under wine, as a user meets it: built from BUILD_DIR/brindlemoor.exe,
# installed silently (/S) for the current user, then checked for its files, its Start Menu
# shortcut and its registry values (start at login, the installed-apps entry); the installed
# program serves its page; a second install over the running copy ends that copy first; and the
# silent uninstall removes the program, the shortcut and the registry values but keeps the vault.
# Whatever an earlier run left in the prefix is removed first, and this run's data at the end.
# Records one outcome per check (tests/support/integration.sh); exits non-zero when any failed.
# Usage: tests/windows/installer.sh [BUILD_DIR]
#   (WINEPREFIX set up by scripts/wine-tests.sh)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-build-win}" && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all
# winemenubuilder would turn the Start Menu shortcut into a launcher in the real user's desktop
# menu; the shortcut is checked inside the prefix instead.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
source "$root/tests/support/integration.sh"
results_begin
check_prefix="windows installer: "

for tool in Xvfb curl makensis; do
  command -v "$tool" >/dev/null || { fail "$tool is not installed"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-installer.XXXXXX")
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 </dev/null
  [[ -n ${xvfb_pid:-} ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

setup=$(bounded "building the setup program" 300 "$root/scripts/installer-windows.sh" "$build" | tail -1)
[[ -f $setup ]] || { fail "scripts/installer-windows.sh wrote no setup program"; exit 1; }
version=$("$root/scripts/program-version.sh")
check "setup program named after the version" "[ '$(basename "$setup")' = 'brindlemoor-setup-$version.exe' ]"

start_xvfb 1024x768x24 || exit 1
export DISPLAY=$xvfb_display

# A Windows folder of the prefix, as wine's cmd expands it, turned into a Unix path.
# Usage: wine_folder %NAME%
wine_folder() {
  local windows
  windows=$(wine cmd /c "echo $1" 2>/dev/null </dev/null | tr -d '\r\n')
  winepath -u "$windows" 2>/dev/null </dev/null
}
# The data of a registry value as `reg query` shows it (after its name and type), or nothing.
# Usage: reg_value KEY NAME
reg_value() {
  wine reg query "$1" /v "$2" 2>/dev/null </dev/null | tr -d '\r' |
    sed -n "s/^ *$2 \{4\}REG_[A-Z_]* \{4\}//p"
}
reg_has_key() { wine reg query "$1" >/dev/null 2>&1 </dev/null; }

local_dir=$(wine_folder %LOCALAPPDATA%)
appdata_dir=$(wine_folder %APPDATA%)
[[ -d $local_dir && -d $appdata_dir ]] ||
  { fail "wine's LOCALAPPDATA or APPDATA folder is missing ($local_dir, $appdata_dir)"; exit 1; }
install_dir=$local_dir/Programs/Brindlemoor
installed_exe=$install_dir/brindlemoor.exe
installed_exe_windows=$(winepath -w "$installed_exe" 2>/dev/null </dev/null)
shortcut="$appdata_dir/Microsoft/Windows/Start Menu/Programs/Brindlemoor.lnk"
data_dir=$local_dir/Brindlemoor
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Brindlemoor'

# A clean user: nothing of an earlier install or an earlier run's clips.
rm -rf "$install_dir" "$data_dir" "$shortcut"
wine reg delete "$run_key" /v Brindlemoor /f >/dev/null 2>&1 </dev/null
wine reg delete "$uninstall_key" /f >/dev/null 2>&1 </dev/null

# --- Silent install ---------------------------------------------------------------------------
bounded "silent install" 180 wine "$setup" /S >/dev/null 2>&1 </dev/null
check "silent install exits 0" "[ $? -eq 0 ]"
check "program installed as built" "cmp -s '$build/brindlemoor.exe' '$installed_exe'"
check "uninstaller installed" "[ -f '$install_dir/uninstall.exe' ]"
check "Start Menu shortcut made" "[ -f \"\$shortcut\" ]"
# The value the program's own setting writes (src/platform/win32/run_key_login.cpp).
check "starts at login (the Run value, ticked by default)" \
  "[ \"\$(reg_value '$run_key' Brindlemoor)\" = '\"$installed_exe_windows\" --hidden' ]"

# The installed-apps entry: value name, then what its data must be (a pattern, in which the
# paths' backslashes are escaped).
install_dir_windows=$(winepath -w "$install_dir" 2>/dev/null </dev/null)
literal() { printf '%s' "${1//\\/\\\\}"; }
uninstall_values=(
  "DisplayName" "Brindlemoor"
  "Publisher" "?*"
  "DisplayVersion" "$version"
  "DisplayIcon" "$(literal "$installed_exe_windows")"
  "UninstallString" "$(literal "\"$install_dir_windows\\uninstall.exe\"")"
  "EstimatedSize" "0x[0-9a-f]*"
)
for ((i = 0; i < ${#uninstall_values[@]}; i += 2)); do
  name=${uninstall_values[i]} pattern=${uninstall_values[i + 1]}
  value=$(reg_value "$uninstall_key" "$name")
  # shellcheck disable=SC2053 # the right side is a pattern on purpose
  if [[ -n $value && $value == $pattern ]]; then
    pass "uninstall entry $name"
  else
    fail "uninstall entry $name: \"$value\" is not \"$pattern\""
  fi
done
size_kib=$(($(reg_value "$uninstall_key" EstimatedSize)))
check "uninstall entry EstimatedSize covers the program" \
  "((size_kib >= $(stat -c %s "$build/brindlemoor.exe") / 1024))"

# --- The installed program --------------------------------------------------------------------
wine "$installed_exe" --serve >"$work/stdout" 2>"$work/stderr" </dev/null &
program_pid=$!
if await "the installed program prints its page line" 90 "read_page_line '$work/stdout'"; then
  base=$page_base token=$page_token
  check "installed program answers GetAppVersion" \
    "[ \"\$(curl -s -m 10 -X POST -H 'X-Brindlemoor-Token: $token' -d '[]' '$base/api/call/GetAppVersion')\" = '\"$version\"' ]"
else
  tail -n 20 "$work/stdout" "$work/stderr" | sed 's/^/  | /'
fi
check "the installed program made its vault" "[ -s '$data_dir/Brindlemoor.db' ]"

# An install over the running copy asks it to end before replacing it.
was_running=0
kill -0 "$program_pid" 2>/dev/null && was_running=1
bounded "silent install over the running copy" 180 wine "$setup" /S >/dev/null 2>&1 </dev/null
check "install over the running copy exits 0" "[ $? -eq 0 ]"
check "the running copy was asked to end" "((was_running)) && wait_for '! kill -0 $program_pid 2>/dev/null' 300"
check "program still installed as built" "cmp -s '$build/brindlemoor.exe' '$installed_exe'"
kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null
program_pid=

# --- Silent uninstall -------------------------------------------------------------------------
# The vault's files and their content, to compare after the uninstall.
data_snapshot() { (cd "$data_dir" && find . -type f -exec sha256sum {} + | sort -k2); }
data_snapshot >"$work/data-before"
# The uninstaller runs a copy of itself from the temporary folder and ends at once; that copy is
# awaited by waiting for every process of the prefix to end.
bounded "silent uninstall" 120 wine "$install_dir/uninstall.exe" /S >/dev/null 2>&1 </dev/null
check "silent uninstall exits 0" "[ $? -eq 0 ]"
bounded "waiting for the uninstaller's copy to end" 120 wineserver -w >/dev/null 2>&1 </dev/null
check "program folder removed" "[ ! -e '$install_dir' ]"
check "Start Menu shortcut removed" "[ ! -e \"\$shortcut\" ]"
check "start at login removed" "[ -z \"\$(reg_value '$run_key' Brindlemoor)\" ]"
check "uninstall entry removed" "! reg_has_key '$uninstall_key'"
check "the vault is kept" "[ -s '$data_dir/Brindlemoor.db' ] && diff <(data_snapshot) '$work/data-before'"

rm -rf "$data_dir"
[[ $failures -eq 0 ]]
