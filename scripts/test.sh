#!/usr/bin/env bash
# Runs every test layer that exists; exits non-zero when any layer fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
failed=()

run_layer() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    failed+=("$name")
  fi
}

run_layer "unit" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300

for script in tests/integration/*.sh; do
  [[ -e "$script" ]] || continue
  run_layer "integration: $(basename "$script" .sh)" "$script" build
done

if [[ -f webui/package.json ]]; then
  run_layer "page unit" bash -c 'cd webui && npx vitest run'
fi
if [[ -f tests/e2e/run.sh ]]; then
  run_layer "end-to-end" tests/e2e/run.sh
fi
if compgen -G "tests/fuzz/*_fuzz.cpp" >/dev/null; then
  run_layer "fuzz" scripts/fuzz.sh
fi

if ((${#failed[@]})); then
  echo "FAILED layers: ${failed[*]}"
  exit 1
fi
echo "all test layers passed"
