#!/usr/bin/env bash
# Prints the program's version ("1.3.3"), read from the constant the program itself reports, so
# that the packages can never carry a version the program does not.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -nE 's/.*kVersionConstant = "[[:space:]]*([^"[:space:]]+)[[:space:]]*";.*/\1/p' \
  "$root/src/launcher/version.h")
[[ -n $version ]] || { echo "program-version: no version constant in src/launcher/version.h" >&2; exit 1; }
echo "$version"
