#!/usr/bin/env bash
# Writes webui/src/generated/contract.ts again from the program's call table and page events,
# after an operation or an event was added, removed or changed. Usage: scripts/update-contract.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
cd "$root"
[[ -f "$build/build.ninja" ]] || scripts/build.sh "$build" >/dev/null
cmake --build "$build" --target unit_tests >/dev/null
BRINDLEMOOR_UPDATE_CONTRACT=1 "$build/unit_tests" --gtest_filter='PageContract.*' >/dev/null
echo "wrote webui/src/generated/contract.ts"
