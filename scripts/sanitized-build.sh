#!/usr/bin/env bash
# Configures (once) and builds one of the sanitized build folders with clang.
#   fuzz    build-fuzz: AddressSanitizer + UndefinedBehaviorSanitizer with libFuzzer's coverage;
#           the fuzz targets and the whole unit layer
#   thread  build-tsan: ThreadSanitizer; the unit tests of the code that runs on several threads
# Usage: scripts/sanitized-build.sh fuzz|thread [TARGET...]   (no target: everything)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
kind=${1:?usage: sanitized-build.sh fuzz|thread [TARGET...]}
shift
case $kind in
  fuzz) dir=build-fuzz options=(-DCMAKE_BUILD_TYPE=Debug -DBRINDLEMOOR_FUZZ=ON) ;;
  thread) dir=build-tsan options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINDLEMOOR_SANITIZE=thread) ;;
  *) echo "sanitized build: unknown kind '$kind'"; exit 2 ;;
esac
if [[ ! -f $dir/build.ninja ]]; then
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null ||
    { echo "sanitized build: configuring $dir failed"; exit 1; }
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" "${targets[@]}" -- -j"$(nproc)" ||
  { echo "sanitized build: building $dir failed"; exit 1; }
