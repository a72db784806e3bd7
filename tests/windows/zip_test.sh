#!/bin/sh
# The Windows ZIP holds, in one folder, the executable that was built (which
# needs no DLL beyond the system's, and runs), the README as plain text, the
# license once the source has one, and the manual, all text with Windows line
# ends.
# Usage: zip_test.sh BUILD_DIR SOURCE_DIR VERSION CPACK OBJDUMP WINE_RUN
set -eu
build=$1 source=$2 version=$3 cpack=$4 objdump=$5 wine_run=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$work" && "$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work/zip" >/dev/null)
name=bootlay-$version-win64
[ -f "$work/zip/$name.zip" ] || { echo "no $name.zip:"; ls "$work/zip"; exit 1; }
mkdir "$work/x"
(cd "$work/x" && cmake -E tar xf "$work/zip/$name.zip")

expect="README.txt bootlay.exe bootlay.txt layouts"
[ -f "$source/LICENSE" ] && expect="LICENSE.txt $expect"
got=$(cd "$work/x" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
want=$(for f in $expect; do echo "$name/$f"; done | (echo "$name"; cat) | LC_ALL=C sort | tr '\n' ' ')
[ "$got" = "$want" ] || { echo "ZIP holds: $got"; echo "expected:  $want"; exit 1; }
dir=$work/x/$name

cmp "$build/bootlay.exe" "$dir/bootlay.exe"
dlls=$("$objdump" -p "$dir/bootlay.exe" | sed -n 's/.*DLL Name: //p' | tr 'a-z' 'A-Z' | tr '\n' ' ')
for dll in $dlls; do
  case $dll in
    KERNEL32.DLL|MSVCRT.DLL|SHELL32.DLL) ;;
    *) echo "bootlay.exe needs $dll (all: $dlls)"; exit 1 ;;
  esac
done

for f in $expect; do
  [ "$f" = bootlay.exe ] && continue
  [ -s "$dir/$f" ] || { echo "$f is empty"; exit 1; }
  if LC_ALL=C grep -q "$(printf '[^\r]$')" "$dir/$f" || LC_ALL=C grep -q '^$' "$dir/$f"; then
    echo "$f has a line that does not end in CR LF"; exit 1
  fi
done
grep -q '^SYNOPSIS' "$dir/bootlay.txt" || { echo "bootlay.txt is not the rendered manual"; exit 1; }
# The README as plain text: what a rendered page hides or turns into a link
# would show as markup.
grep -q '^# bootlay' "$dir/README.txt" || { echo "README.txt is not the README"; exit 1; }
if grep -n -e '<!--' -e '](' "$dir/README.txt"; then
  echo "README.txt holds a Markdown comment or link"; exit 1
fi

status=0
out=$("$wine_run" "$dir/bootlay.exe") || status=$?
[ "$out" = "Usage: bootlay infile.imd cpmfile.com outfile.imd" ] && [ $status = 1 ] ||
  { echo "the zipped bootlay.exe printed \"$out\", status $status"; exit 1; }
# It finds the layouts beside it.
out=$("$wine_run" "$dir/bootlay.exe" --layouts) || { echo "bootlay.exe --layouts failed: $out"; exit 1; }
printf '%s\n' "$out" | grep -q '^default  *18x128,9x512,9x512:2@2048  *.*\\layouts:[0-9]*.\?$' ||
  { echo "the zipped bootlay.exe does not list its layouts: $out"; exit 1; }
