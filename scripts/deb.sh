#!/usr/bin/env bash
# Builds the Debian package dist/brindlemoor_<version>_amd64.deb from a built program: the
# stripped binary, the desktop entry, the icons at the theme's sizes, the AppStream metainfo, the
# man page and the documents Debian asks for. Its dependencies are computed from the binary by
# dpkg-shlibdeps. The packaging sources are in packaging/debian and packaging/linux.
# Prints the path of the package it wrote as its last line.
# Usage: scripts/deb.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
out=${2:-$root/dist}
binary=$build/brindlemoor
[[ -x $binary ]] || { echo "deb: $binary is not built" >&2; exit 1; }

# The package's version comes from its changelog; its upstream part must be the program's own.
version=$(dpkg-parsechangelog -l "$root/packaging/debian/changelog" -S Version)
program_version=$("$root/scripts/program-version.sh")
if [[ ${version%-*} != "$program_version" ]]; then
  echo "deb: packaging/debian/changelog is at $version but the program is $program_version;" \
    "add a changelog entry" >&2
  exit 1
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/brindlemoor-deb.XXXXXX")
trap 'rm -rf "$stage"' EXIT
# dpkg-shlibdeps and dpkg-gencontrol work on a source tree's debian/ folder and a package tree.
mkdir "$stage/debian"
cp "$root/packaging/debian/control" "$root/packaging/debian/changelog" "$stage/debian/"
pkg=$stage/debian/brindlemoor
umask 022

install -D -m 0755 "$binary" "$pkg/usr/bin/brindlemoor"
# What dh_strip removes: the debug information, the symbols and the compiler's notes.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$pkg/usr/bin/brindlemoor"

install -D -m 0644 "$root/packaging/linux/brindlemoor.desktop" \
  "$pkg/usr/share/applications/brindlemoor.desktop"
install -D -m 0644 "$root/packaging/linux/io.github.brindlemoor.Brindlemoor.metainfo.xml" \
  "$pkg/usr/share/metainfo/io.github.brindlemoor.Brindlemoor.metainfo.xml"
"$root/scripts/hicolor-icons.sh" "$pkg/usr/share/icons/hicolor"
chmod 0644 "$pkg"/usr/share/icons/hicolor/*/apps/brindlemoor.png

# -n keeps the time stamp out of the gzip header, so the same input gives the same package.
install -d -m 0755 "$pkg/usr/share/man/man1" "$pkg/usr/share/doc/brindlemoor"
gzip -9n <"$root/packaging/brindlemoor.1" >"$pkg/usr/share/man/man1/brindlemoor.1.gz"
gzip -9n <"$root/packaging/debian/changelog" >"$pkg/usr/share/doc/brindlemoor/changelog.Debian.gz"
install -m 0644 "$root/packaging/debian/copyright" "$pkg/usr/share/doc/brindlemoor/copyright"
chmod 0644 "$pkg/usr/share/man/man1/brindlemoor.1.gz" "$pkg/usr/share/doc/brindlemoor/changelog.Debian.gz"

(
  cd "$stage"
  mkdir debian/brindlemoor/DEBIAN
  dpkg-shlibdeps -Tdebian/substvars -e "$pkg/usr/bin/brindlemoor"
  dpkg-gencontrol -pbrindlemoor -Tdebian/substvars -Pdebian/brindlemoor
)
# The checksums `dpkg --verify` and debsums compare the installed files with.
(cd "$pkg" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"
chmod 0644 "$pkg/DEBIAN/md5sums"

mkdir -p "$out"
deb=$out/brindlemoor_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb
# Files dated by the changelog entry rather than the clock, so that a rebuild gives the same bytes.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/packaging/debian/changelog" -S Timestamp) \
  dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
echo "$deb"
