#!/usr/bin/env bash
# Cross-builds the Windows program, BUILD_DIR/brindlemoor.exe (one static executable), and its
# unit tests, BUILD_DIR/unit_tests.exe, with Debian's mingw-w64. The libraries come from
# scripts/windows-deps.sh, which rebuilds them only when its inputs changed.
# Usage: scripts/build-windows.sh [BUILD_DIR] [targets...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-win}
shift $(($# ? 1 : 0))
cd "$root"
scripts/windows-deps.sh "$build"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLEMOOR_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DBRINDLEMOOR_WINDOWS_DEPS="$(realpath "$build")/deps" >/dev/null
fi
nice -n 10 cmake --build "$build" -- -j2 "$@"
