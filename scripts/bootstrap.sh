#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, then the page's npm packages.
# Idempotent and quiet when everything is already there.
set -euo pipefail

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
  chromium chromium-driver nodejs npm curl
)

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

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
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
