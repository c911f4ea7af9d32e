# Helpers shared by the integration scripts (sourced, not run): checks whose results add up across
# the child scripts a layer starts, waits that are always bounded and name what they waited for,
# a private Xvfb server, a private gnome-keyring, file modes, gtest and pytest runs that must run a
# test, and the closing line "N passed, N failed, N skipped" that scripts/test.sh reads.
#
# Results go to the file named by BRINDLEMOOR_RESULTS, one line per outcome ("pass 1 NAME"), so
# that a scenario run under dbus-run-session or `env -i` adds to its parent's count; pass the
# variable through `env -i` explicitly. `failures` counts this shell's own failed checks.

failures=0
check_prefix=${check_prefix:-}

# Starts the result file unless a parent script already did.
results_begin() {
  if [[ -z ${BRINDLEMOOR_RESULTS:-} ]]; then
    BRINDLEMOOR_RESULTS=$(mktemp "${TMPDIR:-/tmp}/brindlemoor-results.XXXXXX")
    results_owned=1
  fi
  export BRINDLEMOOR_RESULTS
}

results_record() { echo "$1 $2 $3" >>"$BRINDLEMOOR_RESULTS"; }
pass() { echo "ok: $check_prefix$1"; results_record pass 1 "$1"; }
fail() {
  echo "FAIL: $check_prefix$1"
  results_record fail 1 "$1"
  failures=$((failures + 1))
}
# A check that cannot run here: counted and shown, never hidden. Usage: skip NAME REASON
skip() { echo "skipped: $check_prefix$1 ($2)"; results_record skip 1 "$1"; }
# Usage: check NAME CONDITION (a shell condition, evaluated)
check() { if eval "$2"; then pass "$1"; else fail "$1"; fi; }

# The number of outcomes of one kind (pass, fail or skip) recorded so far, by any script.
results_count() { awk -v kind="$1" '$1 == kind {n += $2} END {print n + 0}' "$BRINDLEMOOR_RESULTS"; }

# The program's page line, "Brindlemoor page: http://127.0.0.1:<port>/#token=<token>", as its
# output FILE holds it (wine ends lines with CR, which is dropped): sets page_base
# (http://127.0.0.1:<port>) and page_token, and succeeds once the line is there.
# Usage: read_page_line FILE
read_page_line() {
  local address
  address=$(tr -d '\r' <"$1" 2>/dev/null |
    sed -nE 's|^Brindlemoor page: (http://127\.0\.0\.1:[0-9]+/#token=[0-9a-f]{64})$|\1|p' | head -1)
  [[ -n $address ]] || return 1
  page_base=${address%%/#*}
  page_token=${address##*#token=}
}

# Runs a child script that records its own checks, bounded; see child_ended.
# Usage: run_child STEP SECONDS COMMAND...
run_child() {
  local step=$1 seconds=$2 before
  shift 2
  before=$(results_count fail)
  timeout -k 5 "$seconds" "$@"
  child_ended "$step" "$seconds" $? "$before"
}

# Judges how a bounded child script ended. A child that ran out of time, or failed without
# having recorded a failed check (it died, or never started), is recorded as a failure here.
# Returns the child's status. Usage: child_ended STEP SECONDS STATUS FAILURES_BEFORE
child_ended() {
  local step=$1 seconds=$2 status=$3 before=$4
  if ((status == 124 || status == 137)); then
    fail "$step: did not end within $seconds s"
  elif ((status != 0)) && (($(results_count fail) == before)); then
    fail "$step: exited with status $status"
  fi
  return "$status"
}

# Prints the closing line; fails when a check failed or none ran. The result file is removed if
# this script started it.
results_summary() {
  local passed failed skipped
  read -r passed failed skipped < <(awk '{n[$1] += $2} END {print n["pass"]+0, n["fail"]+0, n["skip"]+0}' \
    "$BRINDLEMOOR_RESULTS")
  [[ -n ${results_owned:-} ]] && rm -f "$BRINDLEMOOR_RESULTS"
  echo "$passed passed, $failed failed, $skipped skipped"
  ((failed == 0 && passed + failed > 0))
}

# Polls a condition every tenth of a second for up to $2 tenths (default 100, ten seconds).
wait_for() {
  local _
  for _ in $(seq "${2:-100}"); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# A wait that fails as a check naming its step when it runs out.
# Usage: await STEP SECONDS CONDITION
await() {
  wait_for "$3" $(($2 * 10)) && return 0
  fail "$1: still waiting after $2 s"
  return 1
}

# Sends a signal to a child of this shell and waits, bounded, for it to end; returns its exit
# status, or 124 after killing it when it did not end in time (reported as a failed step).
# Usage: stop_child PID SIGNAL STEP [SECONDS]
stop_child() {
  local pid=$1 signal=$2 step=$3 seconds=${4:-10}
  kill "-$signal" "$pid" 2>/dev/null
  if ! wait_for "! kill -0 $pid 2>/dev/null" $((seconds * 10)); then
    fail "$step: still running $seconds s after SIG$signal"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 124
  fi
  wait "$pid"
}

# Runs a command that is expected to end by itself, bounded; a hang is reported as a failed step
# and gives status 124. Usage: bounded STEP SECONDS COMMAND...
bounded() {
  local step=$1 seconds=$2
  shift 2
  timeout -k 5 "$seconds" "$@"
  local status=$?
  if ((status == 124 || status == 137)); then
    fail "$step: did not end within $seconds s"
    return 124
  fi
  return $status
}

# Stops a process by its id, but only while that id still names the program we started.
# Usage: stop_pid PID NAME
stop_pid() {
  local pid=$1 name=$2 _
  [[ -r /proc/$pid/cmdline ]] || return 0
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- "$name" || return 0
  kill "$pid" 2>/dev/null
  for _ in $(seq 30); do [[ -e /proc/$pid ]] || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null
}

# Stops the xclip processes that still serve a copy on DISPLAY: each serves until another client
# takes the selection or the server goes, and any that missed the server's end are ours only if
# they name our display. Usage: stop_xclips DISPLAY
stop_xclips() {
  local pid
  for pid in $(pgrep -x xclip); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "DISPLAY=$1" &&
      kill "$pid" 2>/dev/null
  done
}

# The permission bits of each file, one per line, as octal digits (e.g. 600).
file_mode() { stat -c %a "$@"; }

# Starts a private Xvfb server on a display it picks itself; sets xvfb_pid and xvfb_display.
# The caller stops it (kill "$xvfb_pid"). Usage: start_xvfb [GEOMETRY]
start_xvfb() {
  local number_file
  number_file=$(mktemp "${TMPDIR:-/tmp}/brindlemoor-display.XXXXXX")
  exec 3>"$number_file"
  # -noreset: without it the server resets whenever its last client leaves, and a client that
  # connects during the reset is refused.
  Xvfb -displayfd 3 -screen 0 "${1:-640x480x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  if ! wait_for "[[ -s '$number_file' ]] || ! kill -0 $xvfb_pid 2>/dev/null" 300 ||
    [[ ! -s $number_file ]]; then
    fail "starting Xvfb: no display number within 30 s"
    rm -f "$number_file"
    return 1
  fi
  xvfb_display=":$(tr -d '[:space:]' <"$number_file")"
  rm -f "$number_file"
}

bus_has_secrets() {
  gdbus call --session --timeout 5 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}

# Starts gnome-keyring (secrets only) on this session's bus and waits until it owns its name;
# asking earlier would have D-Bus start a second one. It must start without a display, or it
# would wait on a prompt no one sees. With a password the login keyring is made or unlocked with
# it (a wrong one leaves it locked); with none, no login keyring is made or unlocked. Sets
# keyring_pid and writes it to keyring.pid beside the log, so that an outer script can stop a
# daemon that outlived its bus. Usage: start_keyring LOGFILE [PASSWORD]
start_keyring() {
  local log=$1
  keyring_log_dir=$(dirname "$log")
  if (($# > 1)); then
    printf %s "$2" | gnome-keyring-daemon --foreground --unlock --components=secrets >>"$log" 2>&1 &
  else
    gnome-keyring-daemon --foreground --components=secrets </dev/null >>"$log" 2>&1 &
  fi
  keyring_pid=$!
  echo "$keyring_pid" >"$(dirname "$log")/keyring.pid"
  if wait_for "bus_has_secrets || ! kill -0 $keyring_pid 2>/dev/null" 300 && bus_has_secrets; then
    return 0
  fi
  fail "starting gnome-keyring-daemon: it did not own org.freedesktop.secrets within 30 s"
  cat "$log"
  return 1
}

# Stops the keyring started by start_keyring and waits, bounded, until its name is gone.
stop_keyring() {
  [[ -n ${keyring_pid:-} ]] || return 0
  kill "$keyring_pid" 2>/dev/null
  wait "$keyring_pid" 2>/dev/null
  keyring_pid=
  rm -f "${keyring_log_dir:-.}/keyring.pid"
  wait_for '! bus_has_secrets' 50
}

# Runs a gtest binary, bounded, and adds its tests to the results: each passed, failed and
# skipped test counts once. A run that ran no test (a filter that matches nothing), ended
# without its summary (a crash) or ran out of time is a failure of its own.
# Usage: run_gtest STEP SECONDS BINARY ARGS...
run_gtest() {
  local step=$1 seconds=$2
  shift 2
  local out status passed failed skipped
  out=$(mktemp "${TMPDIR:-/tmp}/brindlemoor-gtest.XXXXXX")
  timeout -k 5 "$seconds" "$@" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  passed=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\.$/\1/p' "$out" | tail -1)
  failed=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:$/\1/p' "$out" | tail -1)
  skipped=$(sed -nE 's/^\[  SKIPPED \] ([0-9]+) tests?, listed below:$/\1/p' "$out" | tail -1)
  local ran
  ran=$(grep -cE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$out")
  rm -f "$out"
  passed=${passed:-0} failed=${failed:-0} skipped=${skipped:-0}
  ((passed)) && results_record pass "$passed" "$step"
  ((skipped)) && results_record skip "$skipped" "$step"
  if ((failed)); then
    results_record fail "$failed" "$step"
    failures=$((failures + failed))
  fi
  if ((status == 124 || status == 137)); then
    fail "$step: did not end within $seconds s"
  elif ((ran == 0)); then
    fail "$step: ended (status $status) without a test summary"
  elif ((passed + failed + skipped == 0)); then
    fail "$step: ran no test (does the filter match any?)"
  elif ((status != 0 && failed == 0)); then
    fail "$step: exited with status $status"
  fi
  ((failed == 0 && status == 0 && passed + skipped > 0))
}

# Runs a file of Python scenarios (tests/integration/scenarios/) with Debian's pytest, bounded;
# their conftest adds each test's outcome to the results. A run that collected no test, stopped
# on an error of its own (a test file that does not load) or ran out of time is a failure here.
# Usage: run_pytest STEP SECONDS TEST_FILE PYTEST_ARGS...
run_pytest() {
  local step=$1 seconds=$2 before status
  shift 2
  before=$(results_count fail)
  PYTHONDONTWRITEBYTECODE=1 timeout -k 5 "$seconds" /usr/bin/python3 -m pytest "$@"
  status=$?
  case $status in
    0) ;;
    1) (($(results_count fail) > before)) || fail "$step: pytest reported failures it did not record" ;;
    5) fail "$step: collected no test" ;;
    124 | 137) fail "$step: did not end within $seconds s" ;;
    *) fail "$step: pytest ended with status $status" ;;
  esac
  return "$status"
}

# The whole of a layer whose pytest scenarios need an X display and a session bus with an
# unlocked gnome-keyring: a private Xvfb server, and a clean session (its own home, runtime folder
# and bus; nothing of the caller's desktop) in which the script runs again with --inside to start
# the keyring and the scenario file, bounded; a scenario hands the keyring's bus to the program or
# not. The display is handed on by name only: the keyring must start without one, or it would wait
# on a prompt no one sees. Prints the summary.
# Usage (the layer script's whole body, given its own arguments):
#   keyring_session_layer NAME SECONDS SCENARIO_FILE BUILD_DIR [--inside]
keyring_session_layer() {
  local name=$1 seconds=$2 scenarios=$3 build=$4 tool
  if [[ ${5:-} == --inside ]]; then
    keyring_pid=
    trap stop_keyring EXIT
    start_keyring "$HOME/keyring.log" pw || return 1
    DISPLAY=$SCENARIO_DISPLAY run_pytest "$name scenarios" $((seconds - 40)) "$scenarios" \
      --build-dir "$build" --basetemp "$HOME/pytest"
    return
  fi
  for tool in Xvfb xclip dbus-run-session gnome-keyring-daemon gdbus timeout /usr/bin/python3; do
    command -v "$tool" >/dev/null || { fail "$name: $tool is not installed"; results_summary; return 1; }
  done
  /usr/bin/python3 -c 'import pytest' 2>/dev/null ||
    { fail "$name: python3-pytest is not installed"; results_summary; return 1; }
  session_home=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-$name.XXXXXX")
  mkdir -p "$session_home/run" && chmod 700 "$session_home/run"
  xvfb_pid=
  trap end_keyring_session EXIT
  start_xvfb || { results_summary; return 1; }
  run_child "$name session" "$seconds" env -i PATH="$PATH" HOME="$session_home" \
    XDG_RUNTIME_DIR="$session_home/run" TZ=UTC BRINDLEMOOR_RESULTS="$BRINDLEMOOR_RESULTS" \
    SCENARIO_DISPLAY="$xvfb_display" dbus-run-session -- "$0" "$build" --inside
  results_summary
}

end_keyring_session() {
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    stop_xclips "$xvfb_display"
  fi
  # A keyring daemon outlives its bus only if something went badly wrong; stop it by its id.
  [[ -f $session_home/keyring.pid ]] && stop_pid "$(cat "$session_home/keyring.pid")" gnome-keyring-daemon
  rm -rf "$session_home"
}

# The whole of a layer whose scenarios need no display or bus of their own: checks that Debian's
# pytest is there, runs the scenario files on a temporary folder, bounded, and prints the
# summary. Usage: scenario_layer NAME SECONDS BUILD_DIR SCENARIO_FILE...
scenario_layer() {
  local name=$1 seconds=$2 build root status
  build=$(cd "${3:?usage: scenario_layer NAME SECONDS BUILD_DIR SCENARIO_FILE...}" && pwd)
  shift 3
  results_begin
  if ! /usr/bin/python3 -c 'import pytest' 2>/dev/null; then
    fail "$name: python3-pytest is not installed"
    results_summary
    return 1
  fi
  root=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-$name.XXXXXX")
  run_pytest "$name scenarios" "$seconds" "$@" --build-dir "$build" --basetemp "$root/pytest"
  rm -rf "$root"
  results_summary
}
