#!/usr/bin/env bash
# Runs the page's unit tests (Vitest) and ends with the line "N passed, N failed, N skipped",
# read from Vitest's JSON report rather than from its screen output.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root/webui" || exit 1
report=$(mktemp "${TMPDIR:-/tmp}/brindlemoor-vitest.XXXXXX")
trap 'rm -f "$report"' EXIT
npx vitest run --reporter=default --reporter=json --outputFile="$report"
status=$?
if [[ ! -s $report ]]; then
  echo "page unit: Vitest wrote no report (exit status $status)"
  exit 1
fi
node -e '
const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
const skipped = (r.numPendingTests || 0) + (r.numTodoTests || 0);
// A test file that failed to load counts as a failure even though none of its tests ran.
const brokenFiles = (r.testResults || []).filter(
  (f) => f.status === "failed" && (f.assertionResults || []).length === 0).length;
console.log(`${r.numPassedTests} passed, ${r.numFailedTests + brokenFiles} failed, ${skipped} skipped`);
' "$report" || exit 1
exit "$status"
