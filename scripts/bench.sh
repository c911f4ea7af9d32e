#!/usr/bin/env bash
# Builds and runs the benchmarks; prints figures, never fails on a timing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if [[ ! -f build-bench/build.ninja ]]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINDLEMOOR_BENCH=ON >/dev/null
fi
# The benchmarks and the program the scripts drive; not the tests.
targets=(--target brindlemoor)
for source in bench/*.cpp; do targets+=(--target "bench_$(basename "$source" .cpp)"); done
cmake --build build-bench "${targets[@]}" -- -j"$(nproc)"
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
