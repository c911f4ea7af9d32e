#!/usr/bin/env bash
# Start-up time of the built program served for a browser (--serve, no display, no keyring):
# from launch to the page line on standard output, and to the first answer of the call the page
# makes first (GetAllEntries), with an empty vault and with the 100,000-entry vault that
# bench_vault_speed generates (both existing files, as on every start after the first). Each figure is the median of several launches, with the spread.
# Prints figures only; never fails on a timing.
# Usage: startup.sh BUILD_DIR [RUNS]
set -uo pipefail
build=$(cd "${1:?usage: startup.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-7}
bin="$build/brindlemoor"
vault="$build/vaults/vault-100000.db"
empty="$build/vaults/empty/Brindlemoor.db"
[[ -x "$bin" ]] || { echo "startup: $bin not built" >&2; exit 1; }
for file in "$vault" "$empty"; do
  [[ -f "$file" ]] || { echo "startup: $file is missing (bench_vault_speed makes it)" >&2; exit 1; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-startup.XXXXXX")
program=
cleanup() {
  if [[ -n "$program" ]]; then kill -TERM "$program" 2>/dev/null; wait "$program" 2>/dev/null; fi
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_ms() { date +%s%3N; }

# Usage: launch VAULT; prints "<ms to page line> <ms to first list answer>".
launch() {
  rm -rf "$root/run" && mkdir -p "$root/run/home" "$root/run/xdg" "$root/run/local/Brindlemoor"
  chmod 700 "$root/run/xdg"
  cp "$1" "$root/run/local/Brindlemoor/Brindlemoor.db"
  sync
  local started line url token base
  started=$(now_ms)
  env -i PATH="$PATH" HOME="$root/run/home" XDG_RUNTIME_DIR="$root/run/xdg" \
    LOCALAPPDATA="$root/run/local" DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-bus" \
    "$bin" --serve >"$root/run/stdout" 2>"$root/run/stderr" &
  program=$!
  until line=$(grep -m1 '^Brindlemoor page: ' "$root/run/stdout" 2>/dev/null); do
    kill -0 "$program" 2>/dev/null || { echo "startup: the program ended" >&2; cat "$root/run/stderr" >&2; exit 1; }
    sleep 0.002
  done
  local page=$(($(now_ms) - started))
  url=${line#Brindlemoor page: }
  token=${url##*#token=}
  base=${url%%/#*}
  curl -sf -m 60 -o /dev/null -X POST -H "X-Brindlemoor-Token: $token" -d '[""]' \
    "$base/api/call/GetAllEntries" || { echo "startup: the first list failed" >&2; exit 1; }
  local listed=$(($(now_ms) - started))
  kill -TERM "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  program=
  echo "$page $listed"
}

# Usage: stats VALUES...; prints "median (min-max)".
stats() {
  local sorted
  sorted=($(printf '%s\n' "$@" | sort -n))
  echo "${sorted[$((${#sorted[@]} / 2))]} (${sorted[0]}-${sorted[-1]})"
}

declare -A pages lists
for kind in empty full; do
  source_vault=$([[ $kind == empty ]] && echo "$empty" || echo "$vault")
  page_times=() list_times=()
  for _ in $(seq "$runs"); do
    launch "$source_vault" >"$root/result" || exit 1
    read -r page listed <"$root/result"
    page_times+=("$page") list_times+=("$listed")
  done
  pages[$kind]=$(stats "${page_times[@]}")
  lists[$kind]=$(stats "${list_times[@]}")
done
ratio() { awk -v a="${1%% *}" -v b="${2%% *}" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
printf '| %-40s | %-18s | %-18s | %7s | %s |\n' "start-up, 100k vs empty vault ($runs runs)" \
  "100k ms (min-max)" "empty ms (min-max)" ratio target
printf '| %-40s | %-18s | %-18s | %7s | %s |\n' "launch to page line" "${pages[full]}" \
  "${pages[empty]}" "$(ratio "${pages[full]}" "${pages[empty]}")" "<= 2x"
printf '| %-40s | %-18s | %-18s | %7s | %s |\n' "launch to first list answered" "${lists[full]}" \
  "${lists[empty]}" "$(ratio "${lists[full]}" "${lists[empty]}")" "<= 2x"
