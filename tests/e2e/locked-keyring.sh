#!/usr/bin/env bash
# Runs the program on a D-Bus session of its own whose login keyring exists but is locked, as
# after a desktop log-in that did not unlock it. Stands in for the program binary in the specs
# (same arguments, same standard output); stops the bus and the keyring when the program ends.
# Usage: locked-keyring.sh <program arguments...>   (the program is BRINDLEMOOR_REAL_BIN)
set -uo pipefail
bin=${BRINDLEMOOR_REAL_BIN:?BRINDLEMOOR_REAL_BIN must name the program}
bus_dir=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-locked.XXXXXX")
bus_pid=
keyring_pid=
program_pid=
cleanup() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [[ -n "$keyring_pid" ]] && kill "$keyring_pid" 2>/dev/null
  [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null
  rm -rf "$bus_dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

read -r address bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 \
  --address="unix:path=$bus_dir/bus" | paste -sd' ')
export DBUS_SESSION_BUS_ADDRESS=$address

# A login keyring with a password, then locked.
source "$(dirname "$0")/../support/integration.sh"
export BRINDLEMOOR_RESULTS="$bus_dir/results"
start_keyring "$bus_dir/keyring.log" locked-e2e || exit 1
gdbus call --session --timeout 10 --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
  --method org.freedesktop.Secret.Service.Lock "['/org/freedesktop/secrets/collection/login']" >/dev/null \
  || { echo "locked-keyring: could not lock the login keyring" >&2; exit 1; }

"$bin" "$@" &
program_pid=$!
wait "$program_pid"
status=$?
program_pid=
exit "$status"
