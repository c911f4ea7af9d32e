#!/usr/bin/env bash
# Builds the Windows setup program BUILD_DIR/brindlemoor-setup-<version>.exe with NSIS from
# packaging/windows/brindlemoor.nsi and the cross-built BUILD_DIR/brindlemoor.exe.
# Prints the path of the setup program as its last line.
# Usage: scripts/installer-windows.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build-win}" && pwd)
program=$build/brindlemoor.exe
[[ -f $program ]] || { echo "installer-windows: $program is not built" >&2; exit 1; }
version=$("$root/scripts/program-version.sh")
setup=$build/brindlemoor-setup-$version.exe
# -V2: warnings and errors only; -WX: a warning (an unused define, a missing file) is an error.
makensis -V2 -WX -NOCD \
  "-DVERSION=$version" "-DPROGRAM=$program" "-DICON=$root/assets/icon/brindlemoor.ico" \
  "-DOUTFILE=$setup" "$root/packaging/windows/brindlemoor.nsi"
echo "$setup"
