#!/usr/bin/env bash
# Start-up time of the built program served for a browser (--serve, no display, no keyring):
# from launch to the page line on standard output, and to the first answer of the call the page
# makes first (GetAllEntries), with an empty vault and with the 100,000-entry vault that
# bench_vault_speed generates (both existing files, as on every start after the first). Each figure is the median of several launches, with the spread.
# Also the first start on the 1,000,000-entry vault as a program that knew only the plain schema
# left it (no speed objects, no tracked tag links): the objects are then built in the background,
# so the page line must not wait for them; the first list is answered while they are built.
# Prints figures only; never fails on a timing.
# Usage: startup.sh BUILD_DIR [RUNS]
set -uo pipefail
build=$(cd "${1:?usage: startup.sh BUILD_DIR [RUNS]}" && pwd)
runs=${2:-7}
bin="$build/brindlemoor"
vault="$build/vaults/vault-100000.db"
empty="$build/vaults/empty/Brindlemoor.db"
[[ -x "$bin" ]] || { echo "startup: $bin not built" >&2; exit 1; }
vault1m="$build/vaults/vault-1000000.db"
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
  curl -sf -m 300 -o /dev/null -X POST -H "X-Brindlemoor-Token: $token" -d '[""]' \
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

# The 1M vault as the plain schema has it: made once, copied afresh for each launch.
kinds=(empty full)
if [[ -f "$vault1m" ]]; then
  plain1m="$root/plain-1m.db"
  cp "$vault1m" "$plain1m"
  sqlite3 "$plain1m" "DROP TRIGGER IF EXISTS clipboard_entries_trigram_ai; DROP TRIGGER IF EXISTS \
    clipboard_entries_trigram_ad; DROP TRIGGER IF EXISTS clipboard_entries_trigram_au; \
    DROP TABLE IF EXISTS clipboard_entries_trigram; DROP TABLE IF EXISTS clipboard_entries_search_state; \
    DROP TRIGGER IF EXISTS entry_tags_backfill_pending_insert; DROP TRIGGER IF EXISTS \
    entry_tags_backfill_pending_retype; DROP TRIGGER IF EXISTS entry_tags_backfill_pending_unlink; \
    DROP TRIGGER IF EXISTS entry_tags_backfill_pending_relink; DROP TABLE IF EXISTS \
    entry_tags_backfill_pending; DROP TABLE IF EXISTS entry_tags_backfill_owed; \
    DROP INDEX IF EXISTS clipboard_entries_pinned_created; DROP INDEX IF EXISTS \
    clipboard_entries_type_pinned_created; DROP INDEX IF EXISTS clipboard_entries_fts_entry_id;" ||
    { echo "startup: could not make the plain 1M vault" >&2; exit 1; }
  kinds+=(plain1m)
else
  echo "startup: $vault1m is missing; the 1M plain-vault start is not measured" >&2
fi

declare -A pages lists
for kind in "${kinds[@]}"; do
  case $kind in
    empty) source_vault=$empty ;;
    full) source_vault=$vault ;;
    plain1m) source_vault=$plain1m ;;
  esac
  kind_runs=$runs
  # Each launch copies the 4.8 GB file; three launches show the spread.
  [[ $kind == plain1m ]] && kind_runs=3
  page_times=() list_times=()
  for _ in $(seq "$kind_runs"); do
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
if [[ -n ${pages[plain1m]:-} ]]; then
  printf '| %-40s | %-18s | %-18s | %7s | %s |\n' "plain 1M vault (3 runs): to page line" \
    "${pages[plain1m]}" "${pages[empty]}" "$(ratio "${pages[plain1m]}" "${pages[empty]}")" "<= 2x"
  printf '| %-40s | %-18s | %-18s | %7s | %s |\n' "plain 1M: first list, indexes building" \
    "${lists[plain1m]}" "${lists[empty]}" "$(ratio "${lists[plain1m]}" "${lists[empty]}")" "-"
fi
