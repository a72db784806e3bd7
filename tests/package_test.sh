#!/bin/sh
# cmake --install and cpack -G DEB each deliver the executable and the man
# page, and the packaged executable is the one that was built.
# Usage: package_test.sh BUILD_DIR CMAKE CPACK
set -eu
build=$1 cmake=$2 cpack=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/bootlay share/man/man1/bootlay.1; do
  [ -f "$work/prefix/$f" ] || { echo "install: $f missing"; exit 1; }
done
cmp "$build/bootlay" "$work/prefix/bin/bootlay"

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/bootlay usr/share/man/man1/bootlay.1; do
  [ -f "$work/root/$f" ] || { echo "package: $f missing"; dpkg-deb -c "$deb"; exit 1; }
done
[ -x "$work/root/usr/bin/bootlay" ] || { echo "package: bootlay not executable"; exit 1; }
dpkg-deb -f "$deb" Package Section Depends
out=$("$work/root/usr/bin/bootlay" || true)
[ "$out" = "Usage: bootlay infile.imd cpmfile.com outfile.imd" ] || { echo "packaged bootlay printed: $out"; exit 1; }
