#!/usr/bin/env bash
# Runs the key manager against a real Secret Service: gnome-keyring on private D-Bus sessions,
# each with a throw-away home folder and no display (with a display and no bus, D-Bus would
# autolaunch a keyring that waits on an invisible prompt). Everything started here is stopped
# here. Usage: keyring.sh <build dir>; ends with "N passed, N failed, N skipped" and exits
# non-zero when a case fails.
set -uo pipefail

source "$(dirname "$0")/../support/integration.sh"

if [[ ${1:-} != --inside ]]; then
  results_begin
  build=$(cd "${1:?usage: keyring.sh <build dir>}" && pwd)
  bin="$build/integration_tests"
  [[ -x "$bin" ]] || { fail "keyring: $bin not built"; results_summary; exit 1; }
  for tool in dbus-run-session dbus-daemon gnome-keyring-daemon gdbus timeout; do
    command -v "$tool" >/dev/null || { fail "keyring: $tool is missing"; results_summary; exit 1; }
  done
  script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
  root=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-keyring.XXXXXX")

  cleanup() {
    # A keyring daemon outlives its bus only if something went badly wrong; stop it by its id.
    for pidfile in "$root"/*/keyring.pid; do
      [[ -f "$pidfile" ]] || continue
      stop_pid "$(cat "$pidfile")" gnome-keyring-daemon
    done
    rm -rf "$root"
  }
  trap cleanup EXIT

  # A clean environment per scenario: no display, no inherited bus, no user keyring.
  scenario_env() {
    local home="$root/$1"
    mkdir -p "$home/run" "$home/data" "$home/config" "$home/cache" "$home/state"
    chmod 700 "$home" "$home/run"
    clean_env=(env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home/run"
      XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
      KEYRING_TEST_STATE="$home/state" KEYRING_BIN="$bin" BRINDLEMOOR_RESULTS="$BRINDLEMOOR_RESULTS")
  }

  run_scenario() {
    local name=$1
    shift
    echo "keyring: scenario $name"
    scenario_env "$name"
    run_child "keyring: scenario $name" 300 "${clean_env[@]}" "$@" ||
      echo "keyring: scenario $name FAILED"
  }

  run_scenario first-run dbus-run-session -- "$script" --inside first-run
  run_scenario racing-first-run dbus-run-session -- "$script" --inside racing-first-run
  run_scenario locked-empty dbus-run-session -- "$script" --inside locked-empty
  run_scenario no-login-keyring dbus-run-session -- "$script" --inside no-login-keyring

  # No bus at all (capture.sh runs the program so with a display, where nothing may autolaunch).
  run_scenario no-bus env \
    KEYRING_EXPECT_CAUSE='no D-Bus session bus: DBUS_SESSION_BUS_ADDRESS is not set and there is no' \
    "$script" --inside no-bus

  # A bus that knows no Secret Service and cannot start one.
  mkdir -p "$root/bus"
  cat >"$root/bus/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$root/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  run_scenario no-service dbus-run-session --config-file="$root/bus/session.conf" -- \
    "$script" --inside no-service

  results_summary
  exit
fi

# ---- inside one private D-Bus session ----
scenario=$2
bin=$KEYRING_BIN
check_prefix="[$scenario] "
keyring_pid=
trap stop_keyring EXIT

lock_login() {
  check "login keyring locked" "gdbus call --session --timeout 10 --dest org.freedesktop.secrets \
    --object-path /org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock \
    \"['/org/freedesktop/secrets/collection/login']\" >/dev/null"
}

run_case() {
  echo "keyring: [$scenario] $1"
  run_gtest "[$scenario] $1" 60 "$bin" --gtest_brief=1 --gtest_filter="KeyringService.$1"
}

case $scenario in
  first-run)
    start_keyring "$HOME/keyring.log" pw || exit 1
    run_case FirstRunCreatesTheKeyAndAFreshManagerLoadsIt
    run_case LaterRunLoadsTheSameKey
    lock_login
    run_case LockedKeyringGivesErrLockedAndIsNeverWritten
    stop_keyring
    start_keyring "$HOME/keyring.log" wrong-password || exit 1
    run_case LockedKeyringGivesErrLockedAndIsNeverWritten
    stop_keyring
    start_keyring "$HOME/keyring.log" pw || exit 1
    run_case LaterRunLoadsTheSameKey  # the locked runs overwrote nothing
    ;;
  racing-first-run)
    # Two processes start at once on a keyring without a key, each recording the key it uses in
    # its own folder; they meet after their first read, so both find no key.
    start_keyring "$HOME/keyring.log" pw || exit 1
    mkdir -p "$HOME/race" "$HOME/a" "$HOME/b"
    racers=()
    for name in a b; do
      KEYRING_RACE_DIR="$HOME/race" KEYRING_RACE_NAME=$name KEYRING_TEST_STATE="$HOME/$name" \
        run_case RacingFirstRunUsesTheKeyTheKeyringKept &
      racers+=($!)
    done
    for pid in "${racers[@]}"; do wait "$pid" || failures=$((failures + 1)); done
    check "both processes use the same key" \
      "[[ -s '$HOME/a/key.sha256' ]] && cmp -s '$HOME/a/key.sha256' '$HOME/b/key.sha256'"
    KEYRING_TEST_STATE="$HOME/a" run_case LaterRunLoadsTheSameKey
    ;;
  locked-empty)
    start_keyring "$HOME/keyring.log" pw || exit 1
    lock_login
    run_case LockedKeyringGivesErrLockedAndIsNeverWritten
    stop_keyring
    start_keyring "$HOME/keyring.log" pw || exit 1
    run_case NoEntryExists
    ;;
  no-login-keyring)
    start_keyring "$HOME/keyring.log" || exit 1
    run_case NoDefaultCollectionFailsToSave
    ;;
  no-bus)
    run_case UnreachableServiceIsAnAccessFailure
    ;;
  no-service)
    KEYRING_EXPECT_CAUSE='The name org.freedesktop.secrets was not provided by any .service files' \
      run_case UnreachableServiceIsAnAccessFailure
    run_case ServiceThatNeverAnswersIsCutOff
    ;;
  *)
    fail "unknown scenario $scenario"
    ;;
esac
stop_keyring
((failures == 0))
