#!/usr/bin/env bash
# Runs every test layer the project has and prints one line per layer: ran, failed or skipped
# (with the reason), its counts and its duration. Exits non-zero when any layer failed, hung,
# ran no test, or did not report what it ran.
#
# The layers are found by convention, so a new one is picked up without editing this file:
#   unit          ctest on the build folder (scripts/unit-tests.sh)
#   integration   every tests/integration/*.sh, given the build folder
#   page unit     Vitest, when webui/package.json exists (scripts/page-tests.sh)
#   end-to-end    tests/e2e/run.sh, when it exists
#   fuzz          every tests/fuzz/*_fuzz.cpp target, briefly (scripts/fuzz.sh)
#   sanitizers    the unit layer under ASan + UBSan and under TSan (scripts/sanitizer-tests.sh)
#   windows       the Windows cross build, its unit tests and the program under wine
#                 (scripts/wine-tests.sh); skipped with the reason only when wine cannot run
# Each layer must end its output with the line "N passed, N failed" (optionally ", N skipped");
# a layer without that line, or with no test run, fails. Each layer runs under its own time
# bound (seconds; override with e.g. TEST_TIMEOUT_FUZZ=3600), so a hang costs minutes.
# Usage: scripts/test.sh [BUILD_DIR]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build}
logs=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-test.XXXXXX")
trap 'rm -rf "$logs"' EXIT

summary=()
digests=()
failed=0
closing_line='^[[:space:]]*([0-9]+) passed, ([0-9]+) failed(, ([0-9]+) skipped)?[[:space:]]*$'

# Usage: run_layer NAME TIMEOUT MIN_TESTS COMMAND...
# MIN_TESTS is the fewest tests the layer must report (1 unless the layer's size is known).
run_layer() {
  local name=$1 seconds=$2 min=$3
  shift 3
  local log="$logs/${#summary[@]}.log" started=$SECONDS status line
  echo "== $name (bound ${seconds} s)"
  timeout -k 15 "$seconds" "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  local took=$((SECONDS - started))
  line=$(sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "$log" | grep -E "$closing_line" | tail -1)
  local passed=0 fails=0 skipped=0 counts=""
  if [[ $line =~ $closing_line ]]; then
    passed=${BASH_REMATCH[1]} fails=${BASH_REMATCH[2]} skipped=${BASH_REMATCH[4]:-0}
    counts="$passed passed, $fails failed, $skipped skipped"
  fi
  local verdict
  if ((status == 124 || status == 137)); then
    verdict="FAILED: did not end within $seconds s${counts:+ ($counts so far)}"
  elif [[ -z $counts ]]; then
    verdict="FAILED: exited $status without reporting a count (\"N passed, N failed\")"
  elif ((passed + fails < min)); then
    verdict="FAILED: ran $((passed + fails)) tests, expected at least $min ($counts)"
  elif ((status != 0 || fails > 0)); then
    verdict="FAILED: $counts (exit status $status)"
  else
    verdict="ran: $counts"
  fi
  if [[ $verdict == FAILED* ]]; then
    failed=1
    digests+=("$name" "$log")
  fi
  summary+=("$(printf '%-28s %s [%d s]' "$name" "$verdict" "$took")")
}

# Usage: skip_layer NAME REASON
skip_layer() { summary+=("$(printf '%-28s skipped: %s' "$1" "$2")"); }

run_layer "unit" "${TEST_TIMEOUT_UNIT:-900}" 1 scripts/unit-tests.sh "$build"

for script in tests/integration/*.sh; do
  [[ -e $script ]] || continue
  run_layer "integration: $(basename "$script" .sh)" "${TEST_TIMEOUT_INTEGRATION:-900}" 1 \
    "$script" "$build"
done

if [[ -f webui/package.json ]]; then
  run_layer "page unit" "${TEST_TIMEOUT_PAGE:-900}" 1 scripts/page-tests.sh
else
  skip_layer "page unit" "no webui/package.json"
fi

if [[ -f tests/e2e/run.sh ]]; then
  run_layer "end-to-end" "${TEST_TIMEOUT_E2E:-1800}" 1 tests/e2e/run.sh
else
  skip_layer "end-to-end" "no tests/e2e/run.sh"
fi

# The bound covers fetching and building the Windows dependencies and the cross build the first
# time: up to 2560 s with three whole runs side by side on a 2-core machine, two of them first builds.
if reason=$(scripts/wine-tests.sh --can-run); then
  run_layer "windows (wine)" "${TEST_TIMEOUT_WINDOWS:-3600}" 1 scripts/wine-tests.sh build-win "$build"
else
  skip_layer "windows (wine)" "$reason"
fi

fuzz_targets=$(compgen -G "tests/fuzz/*_fuzz.cpp" | wc -l)
if ((fuzz_targets)); then
  # The bound covers building the sanitized targets the first time.
  run_layer "fuzz" "${TEST_TIMEOUT_FUZZ:-2700}" "$fuzz_targets" scripts/fuzz.sh
else
  skip_layer "fuzz" "no tests/fuzz/*_fuzz.cpp"
fi

# After the fuzz layer, whose sanitized library it reuses. The bound covers the first TSan build:
# the layer took up to 2550 s with three whole runs side by side on a 2-core machine.
run_layer "sanitizers" "${TEST_TIMEOUT_SANITIZERS:-3600}" 1 scripts/sanitizer-tests.sh

# What failed, by name, at the very end: a CI log is often read from its tail only. Lines that
# start with "  | " are a failed check's details (what the program under test said).
failure_lines='^(FAIL: |\[  FAILED  \] [A-Za-z_0-9/]+\.[A-Za-z_0-9/]+|  \| |fuzz: .* FAILED|[[:space:]]*[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)\)| +(FAIL|×) |.*AssertionError|.*Error: |WARNING: [A-Za-z]+Sanitizer: |SUMMARY: [A-Za-z]+Sanitizer: )'
for ((i = 0; i < ${#digests[@]}; i += 2)); do
  echo
  echo "== what failed in ${digests[i]}"
  sed 's/\x1b\[[0-9;]*[A-Za-z]//g' "${digests[i + 1]}" | grep -E "$failure_lines" | awk '!seen[$0]++' | head -40
done

echo
echo "== test layers"
printf '%s\n' "${summary[@]}"
if ((failed)); then
  echo "some test layers FAILED"
  exit 1
fi
echo "all test layers passed"
