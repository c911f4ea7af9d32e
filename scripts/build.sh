#!/usr/bin/env bash
# Configures (once) and builds the program and its tests with Ninja.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
cd "$root"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEMOOR_WERROR=ON >/dev/null
fi
cmake --build "$build" -- -j"$(nproc)"
