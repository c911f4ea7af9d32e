#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one briefly, starting from
# its corpus. Prints each target's executions and ends with "N passed, N failed": one count per
# target.
# FUZZ_SECONDS sets the run time per target (default 20); FUZZ_RUNS, when set, ends a target
# sooner once it has run that many inputs (`make fuzz-long`: 10 million or 30 minutes). A single
# input that runs longer than 10 s is a finding (a hang), and a target that outlives its run
# time by a minute is stopped and counted as failed. A finding's input is kept in
# build-fuzz/findings/ to be added to the target's corpus once fixed. FUZZ_TARGETS, when set,
# names the targets to run (e.g. "png_fuzz dib_fuzz"); all of them otherwise.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${FUZZ_SECONDS:-20}
targets=()
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  for name in $FUZZ_TARGETS; do
    [[ -f tests/fuzz/$name.cpp ]] || { echo "fuzz: no target $name (tests/fuzz/$name.cpp)"; exit 1; }
    targets+=("$name")
  done
else
  for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
scripts/sanitized-build.sh fuzz "${targets[@]}" || { echo "fuzz: building the targets failed"; exit 1; }
runs=()
[[ -n ${FUZZ_RUNS:-} ]] && runs=(-runs="$FUZZ_RUNS")
findings=build-fuzz/findings
mkdir -p "$findings"
passed=0
failed=0
for name in "${targets[@]}"; do
  corpus="tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  mkdir "$work/corpus"
  [[ -d "$corpus" ]] && cp -r "$corpus"/. "$work/corpus"/
  echo "fuzz: $name for ${seconds}s${FUZZ_RUNS:+ or $FUZZ_RUNS inputs}"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
    timeout -k 10 $((seconds + 60)) "build-fuzz/$name" -max_total_time="$seconds" "${runs[@]}" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
    "$work/corpus" >"$work/log" 2>&1
  status=$?
  executions=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$work/log" | grep -oE '[0-9]+$')
  echo "fuzz: $name ran ${executions:-an unknown number of} inputs"
  if ((status == 0)); then
    passed=$((passed + 1))
  else
    tail -50 "$work/log"
    ((status == 124)) && echo "fuzz: $name did not stop after its ${seconds}s"
    echo "fuzz: $name FAILED"
    failed=$((failed + 1))
  fi
  rm -rf "$work"
done
echo "$passed passed, $failed failed"
((failed == 0 && passed > 0))
