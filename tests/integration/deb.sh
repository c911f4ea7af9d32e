#!/usr/bin/env bash
# The Debian package as a user meets it: built from the given build folder, judged by lintian,
# desktop-file-validate and appstreamcli, installed with apt-get, the installed program run, then
# purged. Checks that the package holds what a desktop looks for, that its parts agree on the
# version, that the installed program serves its page, and that purging removes every file of the
# package but leaves the user's data folder alone. The machine is left as it was found: a copy
# installed by an earlier run is purged first, and whatever the install pulled in is purged after.
# Usage: tests/integration/deb.sh BUILD_DIR; ends with "N passed, N failed, N skipped".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/integration.sh"
results_begin
build=$(cd "${1:?usage: deb.sh BUILD_DIR}" && pwd)
repo=$(cd "$here/../.." && pwd)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-deb.XXXXXX")
# apt reads a local package as its own unprivileged user, which needs to reach it.
chmod 755 "$tmp"
program_pid=
installed_here=0
cleanup() {
  [[ -n $program_pid ]] && stop_pid "$program_pid" brindlemoor
  if ((installed_here)) && dpkg-query -W -f='${db:Status-Abbrev}' brindlemoor 2>/dev/null | grep -q '^.[^n]'; then
    as_root apt-get remove --purge -y -qq brindlemoor >/dev/null 2>&1
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

root_cmd=()
[[ $(id -u) -eq 0 ]] || root_cmd=(sudo -n)
as_root() { "${root_cmd[@]}" "$@"; }
# apt-get waits, bounded, for another apt or dpkg run on the machine to release its lock.
apt_get=("${root_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -qq)

# Two runs of this layer on one machine would install and remove the same package under each
# other: the second waits for the first.
exec 9>"${TMPDIR:-/tmp}/brindlemoor-deb-layer.lock"
if ! flock -w 600 9; then
  fail "another run of this layer held the lock for 600 s"
  results_summary
  exit 1
fi

# ---- building ----

deb=$(bounded "building the package" 300 "$repo/scripts/deb.sh" "$build" "$tmp/dist" | tail -1)
if [[ ! -f $deb ]]; then
  fail "scripts/deb.sh wrote no package"
  results_summary
  exit 1
fi
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}
check "package file named after its version" \
  "[ '$(basename "$deb")' = 'brindlemoor_${version}_amd64.deb' ]"
check "program reports the package's version" \
  "[ \"\$('$build/brindlemoor' --version)\" = 'brindlemoor $upstream' ]"

tree=$tmp/tree
dpkg-deb -x "$deb" "$tree"
icon_sizes=(16 24 32 48 64 128 256)
packaged_files=(
  usr/bin/brindlemoor
  usr/share/applications/brindlemoor.desktop
  usr/share/metainfo/io.github.brindlemoor.Brindlemoor.metainfo.xml
  usr/share/man/man1/brindlemoor.1.gz
  usr/share/doc/brindlemoor/copyright
  usr/share/doc/brindlemoor/changelog.Debian.gz
)
for size in "${icon_sizes[@]}"; do
  packaged_files+=("usr/share/icons/hicolor/${size}x${size}/apps/brindlemoor.png")
done
for file in "${packaged_files[@]}"; do
  check "packaged: /$file" "[ -f '$tree/$file' ]"
done
for size in "${icon_sizes[@]}"; do
  check "icon ${size}x${size} is a PNG of that size" \
    "[ \"\$(identify -format '%m %wx%h' '$tree/usr/share/icons/hicolor/${size}x${size}/apps/brindlemoor.png' 2>/dev/null)\" = 'PNG ${size}x${size}' ]"
done

binary=$tree/usr/bin/brindlemoor
check "program is executable by all" "[ \"\$(file_mode '$binary')\" = 755 ]"
check "program is stripped (no symbol table, no debug information)" \
  "! readelf -S '$binary' | grep -qE '\\.(symtab|debug_info)\\b'"
check "dependencies computed from the program" \
  "dpkg-deb -f '$deb' Depends | grep -q 'libwebkit2gtk-4.1-0' && ! dpkg-deb -f '$deb' Depends | grep -qF '\${'"

# Every part that names a version or another part must agree with the rest of the package.
metainfo=$tree/usr/share/metainfo/io.github.brindlemoor.Brindlemoor.metainfo.xml
desktop=$tree/usr/share/applications/brindlemoor.desktop
desktop_key() { sed -n "s/^$1=//p" "$desktop"; }
check "man page is for this version" \
  "zcat '$tree/usr/share/man/man1/brindlemoor.1.gz' | head -1 | grep -qF '\"brindlemoor $upstream\"'"
check "metainfo lists this version as its latest release" \
  "grep -m1 -o '<release [^>]*' '$metainfo' | grep -qF 'version=\"$upstream\"'"
check "metainfo file named after its id" \
  "grep -qF '<id>io.github.brindlemoor.Brindlemoor</id>' '$metainfo'"
check "metainfo launches the packaged desktop entry" \
  "grep -qF '<launchable type=\"desktop-id\">brindlemoor.desktop</launchable>' '$metainfo'"
check "desktop entry starts the packaged program" "[ -x '$tree/usr/bin/$(desktop_key Exec)' ]"
check "desktop entry's icon is the packaged one" "[ '$(desktop_key Icon)' = brindlemoor ]"
check "desktop entry named Brindlemoor" "[ '$(desktop_key Name)' = Brindlemoor ]"

# ---- the validators ----

# Errors fail the check; lintian's warnings are shown but allowed.
lintian_out=$(bounded "lintian" 300 lintian --fail-on error "$deb" 2>&1)
lintian_status=$?
printf '%s\n' "$lintian_out" | sed 's/^/  | lintian: /'
check "lintian reports no error" "[ $lintian_status -eq 0 ] && ! printf '%s\n' \"\$lintian_out\" | grep -q '^E: '"
check "desktop-file-validate accepts the desktop entry" "desktop-file-validate '$desktop'"
check "appstreamcli validate accepts the metainfo" \
  "bounded 'appstreamcli validate' 60 appstreamcli validate --no-net --no-color '$metainfo' >'$tmp/appstream.txt' 2>&1 || { sed 's/^/  | /' '$tmp/appstream.txt'; false; }"

# ---- installing, running, purging ----

if ! as_root true 2>/dev/null; then
  skip "install, run and purge" "needs root or password-less sudo"
  results_summary
  exit
fi

package_state() { dpkg-query -W -f='${db:Status-Abbrev}' brindlemoor 2>/dev/null; }
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 != "un" && $1 != "pn"' | sort; }

# A copy left by an earlier run (or installed by hand) goes first, so that this run starts from a
# machine without the package.
if package_state | grep -q '^.[^n]'; then
  echo "deb: purging the brindlemoor package found installed"
  bounded "purging an earlier install" 300 "${apt_get[@]}" remove --purge brindlemoor >/dev/null
fi
installed_packages >"$tmp/packages-before"

# What the package will create: its paths, and which of its folders were already there.
dpkg-deb -c "$deb" | awk '{print substr($0, index($0, "./") + 1)}' | sed 's|/$||' | grep -v '^$' >"$tmp/paths"
while read -r path; do
  [[ -d $path ]] && echo "$path"
done <"$tmp/paths" >"$tmp/dirs-before"

installed_here=1
bounded "apt-get install" 600 "${apt_get[@]}" install "$deb" >"$tmp/install.txt" 2>&1
check "apt-get install succeeds" "package_state | grep -q '^ii' || { sed 's/^/  | /' '$tmp/install.txt'; false; }"
check "installed version is the package's" "[ \"\$(dpkg-query -W -f='\${Version}' brindlemoor)\" = '$version' ]"
installed_packages >"$tmp/packages-installed"
# Packages the install pulled in besides this one (none on a machine that built the program).
comm -13 "$tmp/packages-before" "$tmp/packages-installed" | awk '{print $2}' |
  grep -vx 'brindlemoor\(:amd64\)\?' >"$tmp/pulled-in"
dpkg -L brindlemoor >"$tmp/listed"
# Prints each line of file A that is missing from file B. Usage: lines_missing A B
lines_missing() { grep -vxF -f "$2" "$1"; }
check "dpkg lists every file of the package" "! lines_missing '$tmp/paths' '$tmp/listed'"

check "installed files match the package's checksums" "[ -z \"\$(dpkg --verify brindlemoor 2>&1)\" ]"
check "installed program prints its version" "[ \"\$(/usr/bin/brindlemoor --version)\" = 'brindlemoor $upstream' ]"

# The installed program on a data folder of its own, without a display: it serves its page.
home=$tmp/home
data=$tmp/local/Brindlemoor
mkdir -p "$home"
env -i PATH=/usr/bin:/bin HOME="$home" LOCALAPPDATA="$tmp/local" TZ=UTC \
  /usr/bin/brindlemoor --serve >"$tmp/stdout" 2>"$tmp/stderr" &
program_pid=$!
if await "installed program serving" 30 "read_page_line '$tmp/stdout'"; then
  base=$page_base token=$page_token
  check "installed program answers GetAppVersion" \
    "[ \"\$(curl -s -m 10 -X POST -H 'X-Brindlemoor-Token: $token' -d '[]' '$base/api/call/GetAppVersion')\" = '\"$upstream\"' ]"
else
  sed 's/^/  | /' "$tmp/stdout" "$tmp/stderr" | tail -20
fi
stop_child "$program_pid" TERM "installed program, SIGTERM"
check "installed program ends with 0 on SIGTERM" "[ $? -eq 0 ]"
program_pid=
check "installed program made its vault" "[ -s '$data/Brindlemoor.db' ]"

# The user's data before the purge: every file and its content.
data_snapshot() { (cd "$data" && find . -type f -exec sha256sum {} + | sort -k2); }
data_snapshot >"$tmp/data-before"

bounded "apt-get remove --purge" 300 "${apt_get[@]}" remove --purge brindlemoor >"$tmp/remove.txt" 2>&1
check "apt-get remove --purge succeeds" \
  "! package_state | grep -q '^.[^n]' || { sed 's/^/  | /' '$tmp/remove.txt'; false; }"
left_behind() {
  local path
  while read -r path; do
    [[ -e $path || -L $path ]] || continue
    # Folders that were there before the install (/usr/bin, /usr/share/icons/…) stay.
    [[ -d $path ]] && grep -qxF "$path" "$tmp/dirs-before" && continue
    echo "$path"
  done <"$tmp/paths"
}
left=$(left_behind)
check "purge leaves no file or folder of the package" "[ -z '$left' ] || { printf '  | left: %s\n' $left; false; }"
folders_gone() { local d; while read -r d; do [[ -d $d ]] || echo "$d"; done <"$tmp/dirs-before"; }
check "folders that were there before stay" "[ -z \"\$(folders_gone)\" ]"
check "purge leaves the user's data folder untouched" "diff <(data_snapshot) '$tmp/data-before'"

if [[ -s $tmp/pulled-in ]]; then
  echo "deb: purging what the install pulled in: $(tr '\n' ' ' <"$tmp/pulled-in")"
  bounded "purging what the install pulled in" 300 "${apt_get[@]}" remove --purge $(cat "$tmp/pulled-in") >/dev/null
fi
check "installed packages as before the install" "diff '$tmp/packages-before' <(installed_packages)"
installed_here=0

results_summary
