#!/usr/bin/env bash
# Builds the Windows build's libraries from Debian's source packages into BUILD_DIR/deps:
# SQLite (its amalgamation made from Debian's source tree, with FTS5), utf8proc, libspng and
# zlib as static libraries; cpp-httplib's single header from its source package; {fmt} and the
# JSON library are header-only and come from the Debian packages the Linux build uses.
# A second run with the same inputs does nothing (the stamp records what was built).
# Usage: scripts/windows-deps.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-win}")
deps=$build/deps
packages=(sqlite3 utf8proc libspng zlib cpp-httplib)

# What the result depends on: this script, the library build and the toolchain.
inputs=$(cat "$0" "$root/cmake/windows-deps/CMakeLists.txt" "$root/cmake/mingw-w64.cmake" |
  sha256sum | cut -d' ' -f1)
if [[ -f $deps/.stamp && $(cat "$deps/.stamp") == "$inputs" ]]; then
  exit 0
fi

started=$SECONDS
rm -rf "$deps"
mkdir -p "$deps/download" "$deps/src"

# apt-get source takes the newest version apt knows; when a mirror no longer holds that one (a
# security update replaced it), the older versions apt lists are tried in turn.
fetch() {
  local package=$1 version
  (cd "$deps/download" && apt-get source --download-only -qq "$package" >/dev/null 2>&1) && return
  for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -urV); do
    (cd "$deps/download" && apt-get source --download-only -qq "$package=$version" \
      >/dev/null 2>&1) && return
  done
  echo "windows-deps: cannot download the Debian source package $package" >&2
  echo "windows-deps: (deb-src lines missing? scripts/bootstrap.sh --windows adds them)" >&2
  return 1
}

for package in "${packages[@]}"; do
  fetch "$package"
  dsc=$(ls -t "$deps/download/${package}_"*.dsc | head -1)
  # Unpacked with Debian's patches applied, into a folder named after the package.
  dpkg-source --no-check -x -q "$dsc" "$deps/src/$package" >/dev/null
done
echo "windows-deps: downloaded $(du -sh "$deps/download" | cut -f1) of Debian sources"

# SQLite's source tree makes its amalgamation with its own host build tools (tclsh).
mkdir -p "$deps/src/sqlite3-build" "$deps/src/sqlite3-amalgamation"
(cd "$deps/src/sqlite3-build" && "$deps/src/sqlite3/configure" >/dev/null &&
  make -s sqlite3.c >/dev/null 2>&1)
cp "$deps/src/sqlite3-build/sqlite3.c" "$deps/src/sqlite3-build/sqlite3.h" \
  "$deps/src/sqlite3-amalgamation/"

cmake -S "$root/cmake/windows-deps" -B "$deps/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DSOURCES="$deps/src" -DCMAKE_INSTALL_PREFIX="$deps" >/dev/null
cmake --build "$deps/build" -- -j2 >/dev/null
cmake --install "$deps/build" >/dev/null

# The header-only libraries, as Debian ships them for the Linux build.
cp -r /usr/include/nlohmann /usr/include/fmt "$deps/include/"

rm -rf "$deps/build" "$deps/src/sqlite3-build"
echo "$inputs" >"$deps/.stamp"
echo "windows-deps: built in $((SECONDS - started)) s"
