#!/usr/bin/env bash
# End-to-end tests of the page against the real program: `brindlemoor --serve` on a fresh data
# folder per spec file, driven by headless Chromium through playwright-core, on a private D-Bus
# session with an unlocked gnome-keyring (secrets) and an Xvfb display (clipboard capture).
# Everything started here is stopped here. Usage: tests/e2e/run.sh [spec file filter...]
# Prints "N passed, N failed, N skipped" and exits non-zero when anything failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
script="$root/tests/e2e/run.sh"

if [[ ${1:-} != --inside ]]; then
  bin="${BRINDLEMOOR_BIN:-$root/build/brindlemoor}"
  [[ -x "$bin" ]] || { echo "e2e: $bin is not built"; echo "0 passed, 1 failed"; exit 1; }
  [[ -d "$root/webui/node_modules/playwright-core" ]] || { echo "e2e: run scripts/bootstrap.sh first"; echo "0 passed, 1 failed"; exit 1; }
  for tool in dbus-run-session gnome-keyring-daemon gdbus Xvfb xclip "${CHROMIUM:-/usr/bin/chromium}"; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing"; echo "0 passed, 1 failed"; exit 1; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-e2e.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/home/run" "$work/home/data" "$work/home/config" "$work/home/cache"
  chmod 700 "$work/home" "$work/home/run"
  # A clean environment: no inherited bus, display or keyring.
  env -i PATH="$PATH" HOME="$work/home" XDG_RUNTIME_DIR="$work/home/run" \
    XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache" \
    E2E_WORK="$work" E2E_NATIVE_DIALOGS="${E2E_NATIVE_DIALOGS:-}" BRINDLEMOOR_BIN="$bin" CHROMIUM="${CHROMIUM:-/usr/bin/chromium}" \
    timeout 1500 dbus-run-session -- "$script" --inside "$@"
  exit $?
fi
shift

# ---- inside the private D-Bus session ----
# Everything this run starts inherits E2E_WORK, also what outlives its parent (a program whose
# test was cut short, xclip serving a selection, the browser's helpers, the accessibility bus
# that D-Bus starts for the browser). Stop exactly those processes, by id.
ours() {
  local pid ancestors=" " up=$$
  # The script's own ancestors (dbus-run-session, timeout) carry E2E_WORK too; they end by themselves.
  while [[ $up -gt 1 ]]; do
    ancestors+="$up "
    up=$(awk '/^PPid:/ {print $2}' "/proc/$up/status" 2>/dev/null || echo 1)
  done
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [[ $ancestors == *" $pid "* || $pid == "$BASHPID" ]] && continue
    tr '\0' '\n' 2>/dev/null <"$environ" | grep -qxF "E2E_WORK=$E2E_WORK" && echo "$pid"
  done
}
cleanup() {
  local pids
  pids=$(ours)
  [[ -n "$pids" ]] && kill $pids 2>/dev/null
  sleep 0.5
  pids=$(ours)
  [[ -n "$pids" ]] && kill -KILL $pids 2>/dev/null
}
trap cleanup EXIT

# The shared start-up helpers; their failures are recorded in a result file of this run.
source "$root/tests/support/integration.sh"
export BRINDLEMOOR_RESULTS="$E2E_WORK/results"
# An unlocked login keyring, as after a desktop log-in, and a display of our own for the clipboard.
if ! start_keyring "$E2E_WORK/keyring.log" e2e-password || ! start_xvfb 1280x800x24; then
  echo "0 passed, 1 failed"
  exit 1
fi
export DISPLAY=$xvfb_display

export npm_config_update_notifier=false
export E2E_SCREENSHOTS="$root/build/e2e-screenshots"
mkdir -p "$E2E_SCREENSHOTS"

passed=0
failed=0
skipped=0
# Runs the suite (or the given spec files) in one time zone and adds up its results.
run_zone() {
  local zone=$1
  shift
  local report="$E2E_WORK/report-${zone//\//-}.json"
  echo "e2e: TZ=$zone ${*:-all specs}"
  (cd "$root/webui" && TZ="$zone" node_modules/.bin/vitest run --config vitest.e2e.config.ts \
    --reporter=default --reporter=json --outputFile="$report" "$@")
  if [[ -s "$report" ]]; then
    # A spec file that fails to load counts as one failure even though none of its tests ran.
    read -r p f s < <(node -e 'const r = require(process.argv[1]);
      console.log(r.numPassedTests, r.numFailedTests + (!r.success && r.numFailedTests === 0 ? 1 : 0),
        r.numPendingTests + r.numTodoTests)' "$report")
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))
  else
    failed=$((failed + 1))
  fi
}

if (($#)); then
  run_zone Asia/Tokyo "$@"
else
  # East of UTC for everything, west of it again for what depends on the day.
  run_zone Asia/Tokyo
  run_zone America/Los_Angeles tests/e2e/days.spec.ts
fi

echo "$passed passed, $failed failed, $skipped skipped"
((failed == 0))
