#!/usr/bin/env bash
# Builds and runs the benchmarks; prints figures, never fails on a timing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [[ ! -f build-bench/build.ninja ]]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLEMOOR_BENCH=ON >/dev/null
fi
cmake --build build-bench -- -j"$(nproc)"
for bin in build-bench/bench_*; do
  [[ -x "$bin" ]] || continue
  echo "== $(basename "$bin")"
  "$bin"
done
# Benchmarks that drive the built program from outside take the build folder.
for script in bench/*.sh; do
  [[ -x "$script" ]] || continue
  echo "== $(basename "$script" .sh)"
  "$script" build-bench
done
