#!/bin/sh
# The Debian package that cpack builds passes lintian without an error or a
# warning. lintian's whole report, information included, is printed.
# Usage: lintian_test.sh BUILD_DIR CPACK LINTIAN
set -eu
build=$1 cpack=$2 lintian=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
# Exit status 0 unless lintian itself fails; the tags are judged below.
"$lintian" --fail-on none --display-info "$deb" > "$work/report" 2>&1 || { cat "$work/report"; echo "lintian failed to run"; exit 1; }
echo "lintian on $(basename "$deb"):"
cat "$work/report"
if grep -q '^[EW]: ' "$work/report"; then
  echo "lintian reports errors or warnings"
  exit 1
fi
