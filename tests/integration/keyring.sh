#!/usr/bin/env bash
# Runs the key manager against a real Secret Service: gnome-keyring on private D-Bus sessions,
# each with a throw-away home folder and no display (with a display and no bus, D-Bus would
# autolaunch a keyring that waits on an invisible prompt). Everything started here is stopped
# here. Usage: keyring.sh <build dir>; exits non-zero when a case fails.
set -uo pipefail

if [[ ${1:-} != --inside ]]; then
  build=$(cd "${1:?usage: keyring.sh <build dir>}" && pwd)
  bin="$build/integration_tests"
  [[ -x "$bin" ]] || { echo "keyring: $bin not built" >&2; exit 1; }
  for tool in dbus-run-session dbus-daemon gnome-keyring-daemon gdbus timeout; do
    command -v "$tool" >/dev/null || { echo "keyring: $tool is missing" >&2; exit 1; }
  done
  script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
  root=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-keyring.XXXXXX")
  status=0

  cleanup() {
    # A keyring daemon outlives its bus only if something went badly wrong; stop it by its id.
    for pidfile in "$root"/*/keyring.pid; do
      [[ -f "$pidfile" ]] || continue
      pid=$(cat "$pidfile")
      if [[ -r /proc/$pid/cmdline ]] && tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q gnome-keyring-daemon; then
        kill "$pid" 2>/dev/null
      fi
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
      KEYRING_TEST_STATE="$home/state" KEYRING_BIN="$bin")
  }

  run_scenario() {
    local name=$1
    shift
    echo "keyring: scenario $name"
    scenario_env "$name"
    if ! "${clean_env[@]}" timeout 300 "$@"; then
      echo "keyring: scenario $name FAILED"
      status=1
    fi
  }

  run_scenario first-run dbus-run-session -- "$script" --inside first-run
  run_scenario locked-empty dbus-run-session -- "$script" --inside locked-empty
  run_scenario no-login-keyring dbus-run-session -- "$script" --inside no-login-keyring

  # No bus at all and no display to autolaunch one.
  run_scenario no-bus env KEYRING_EXPECT_CAUSE='Cannot autolaunch D-Bus without X11 $DISPLAY' \
    timeout 60 "$bin" --gtest_brief=1 \
    --gtest_filter=KeyringService.UnreachableServiceIsAnAccessFailure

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

  if ((status == 0)); then echo "keyring: all scenarios passed"; fi
  exit $status
fi

# ---- inside one private D-Bus session ----
scenario=$2
bin=$KEYRING_BIN
failed=0
keyring_pid=

bus_has_secrets() {
  gdbus call --session --timeout 5 --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}

# Starts gnome-keyring with the login password $1 (a wrong one leaves the login keyring locked)
# and waits until it owns its bus name; asking earlier would have D-Bus start a second one.
# Without an argument no login keyring is made or unlocked.
start_keyring() {
  if (($#)); then
    printf %s "$1" | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >>"$HOME/keyring.log" 2>&1 &
  else
    gnome-keyring-daemon --foreground --components=secrets </dev/null >>"$HOME/keyring.log" 2>&1 &
  fi
  keyring_pid=$!
  echo "$keyring_pid" >"$HOME/keyring.pid"
  for _ in $(seq 100); do
    bus_has_secrets && return 0
    kill -0 "$keyring_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "keyring: gnome-keyring-daemon did not come up"
  cat "$HOME/keyring.log"
  exit 1
}

stop_keyring() {
  [[ -n "$keyring_pid" ]] || return 0
  kill "$keyring_pid" 2>/dev/null
  wait "$keyring_pid" 2>/dev/null
  keyring_pid=
  rm -f "$HOME/keyring.pid"
  for _ in $(seq 50); do
    bus_has_secrets || return 0
    sleep 0.1
  done
}
trap stop_keyring EXIT

lock_login() {
  gdbus call --session --timeout 10 --dest org.freedesktop.secrets \
    --object-path /org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock \
    "['/org/freedesktop/secrets/collection/login']" >/dev/null || failed=1
}

run_case() {
  echo "keyring: [$scenario] $1"
  timeout 60 "$bin" --gtest_brief=1 --gtest_filter="KeyringService.$1" || failed=1
}

case $scenario in
  first-run)
    start_keyring pw
    run_case FirstRunCreatesTheKeyAndAFreshManagerLoadsIt
    run_case LaterRunLoadsTheSameKey
    lock_login
    run_case LockedKeyringGivesErrLockedAndIsNeverWritten
    stop_keyring
    start_keyring wrong-password
    run_case LockedKeyringGivesErrLockedAndIsNeverWritten
    stop_keyring
    start_keyring pw
    run_case LaterRunLoadsTheSameKey  # the locked runs overwrote nothing
    ;;
  locked-empty)
    start_keyring pw
    lock_login
    run_case LockedKeyringGivesErrLockedAndIsNeverWritten
    stop_keyring
    start_keyring pw
    run_case NoEntryExists
    ;;
  no-login-keyring)
    start_keyring
    run_case NoDefaultCollectionFailsToSave
    ;;
  no-service)
    KEYRING_EXPECT_CAUSE='The name org.freedesktop.secrets was not provided by any .service files' \
      run_case UnreachableServiceIsAnAccessFailure
    run_case ServiceThatNeverAnswersIsCutOff
    ;;
  *)
    echo "keyring: unknown scenario $scenario"
    failed=1
    ;;
esac
stop_keyring
exit $failed
