#!/bin/sh
# cmake --install delivers the executable, the man page and the layouts;
# cpack -G DEB those and the documents a Debian package carries, which the
# install leaves out; the packaged executable is the one that was built; and
# the package, its changelog and the man page all carry the project's version.
# Usage: package_test.sh BUILD_DIR CMAKE CPACK STRIP VERSION MAINTAINER
set -eu
build=$1 cmake=$2 cpack=$3 strip=$4 version=$5 maintainer=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/bootlay share/man/man1/bootlay.1.gz share/bootlay/layouts; do
  [ -f "$work/prefix/$f" ] || fail "install: $f missing"
done
[ ! -e "$work/prefix/share/doc" ] || fail "install: Debian's documents are installed: $(ls -R "$work/prefix/share/doc")"
cmp "$build/bootlay" "$work/prefix/bin/bootlay"

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
dpkg-deb -x "$deb" "$work/root"
root=$work/root
for f in usr/bin/bootlay usr/share/man/man1/bootlay.1.gz usr/share/doc/bootlay/copyright usr/share/doc/bootlay/changelog.gz usr/share/bootlay/layouts; do
  [ -f "$root/$f" ] || { echo "package: $f missing"; dpkg-deb -c "$deb"; exit 1; }
done
[ -x "$root/usr/bin/bootlay" ] || fail "package: bootlay not executable"
# Stripped, and otherwise the built executable.
"$strip" -o "$work/stripped" "$build/bootlay"
cmp "$work/stripped" "$root/usr/bin/bootlay" || fail "package: bootlay is not the built one, stripped"
dpkg-deb -f "$deb" Package Version Maintainer Section Depends
# Each finds the layouts installed beside it, and no others.
for exe in "$work/prefix/bin/bootlay" "$root/usr/bin/bootlay"; do
  out=$(XDG_CONFIG_HOME=/nonexistent BOOTLAY_DISKDEFS= "$exe" --layouts) || fail "$exe --layouts failed: $out"
  case "$out" in
    "default "*" $(dirname "$(dirname "$exe")")/share/bootlay/layouts:"*) ;;
    *) fail "$exe does not list its installed layouts: $out" ;;
  esac
done
out=$("$root/usr/bin/bootlay" || true)
[ "$out" = "Usage: bootlay infile.imd cpmfile.com outfile.imd" ] || fail "packaged bootlay printed: $out"

# One version everywhere.
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "bootlay_${version}_$arch.deb" ] || fail "package file $(basename "$deb"), version $version"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package Version: $(dpkg-deb -f "$deb" Version), not $version"
gzip -dc "$root/usr/share/doc/bootlay/changelog.gz" > "$work/changelog"
cl_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$cl_version" = "$version" ] || fail "changelog's top entry is $cl_version, not $version"
footer=$(gzip -dc "$root/usr/share/man/man1/bootlay.1.gz" | awk -F'"' '/^\.TH /{ print $2; exit }')
[ "$footer" = "bootlay $version" ] || fail "man page footer: '$footer', not 'bootlay $version'"
gzip -dc "$root/usr/share/man/man1/bootlay.1.gz" | cmp "$build/bootlay.1" - || fail "packaged man page differs from the built one"

# The maintainer set at configure time signs the package and the changelog.
[ "$(dpkg-deb -f "$deb" Maintainer)" = "$maintainer" ] || fail "package Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$maintainer" ] || fail "changelog maintainer differs"
