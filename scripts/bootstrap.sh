#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then the page's npm packages.
# Idempotent and quiet when everything is already there.
# With --windows also what the Windows cross build and its tests under wine need: mingw-w64, wine,
# tcl (SQLite's source tree makes its amalgamation with it), apt's source-package lists and NSIS
# (the installer).
# Usage: scripts/bootstrap.sh [--windows]
set -euo pipefail
windows=0
[[ ${1:-} == --windows ]] && windows=1

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-16 libclang-rt-16-dev
  # libraries
  libsqlite3-dev libssl-dev nlohmann-json3-dev libspng-dev libutf8proc-dev libfmt-dev
  libcpp-httplib-dev libx11-dev libxfixes-dev libsecret-1-dev
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev sqlite3 stress-ng
  xvfb xclip xdotool x11-utils dbus dbus-x11 gnome-keyring libglib2.0-bin python3-gi gir1.2-secret-1
  python3-pytest
  chromium chromium-driver nodejs npm curl
  # the Debian package (make deb) and its checks
  dpkg-dev lintian desktop-file-utils appstream imagemagick
)
if ((windows)); then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 tcl dpkg-dev nsis)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# node and npm may come from outside Debian's packages; a working pair is enough.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

# The Windows build compiles its libraries from Debian's source packages (apt-get source), which
# needs deb-src entries beside the deb ones: the same archives, suites and keys.
src_list=/etc/apt/sources.list.d/brindlemoor-deb-src.sources
if ((windows)) && [[ ! -f $src_list ]] && [[ -z $(apt-cache showsrc zlib 2>/dev/null) ]]; then
  echo "bootstrap: adding Debian's source-package lists"
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f && $f != "$src_list" ]] && grep -q 'debian' "$f" || continue
    sed -n '/^Types: deb$/,/^$/p' "$f" | sed 's/^Types: deb$/Types: deb-src/' |
      grep -v '^#'
    echo
  done | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list |
      "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/brindlemoor-deb-src.list >/dev/null
  fi
  missing+=(dpkg-dev)  # forces the list update below
fi

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f "$root/webui/package-lock.json" ]]; then
  stamp="$root/webui/node_modules/.bootstrap-stamp"
  if [[ ! -f "$stamp" || "$root/webui/package-lock.json" -nt "$stamp" ]]; then
    (cd "$root/webui" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
