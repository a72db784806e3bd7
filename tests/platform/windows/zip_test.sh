#!/bin/sh
# The Windows ZIP holds, in one folder, the executable that was built (which
# needs no DLL beyond the system's, and runs, and finds its layouts and
# diskdefs beside it), and the files its README.txt names, no more and no
# fewer: the manual as text without hyphenation and as HTML, all text with
# Windows line ends.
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

# What README.txt says is in the folder: the names in the list under its
# heading, one a line, indented.
readme=$work/x/$name/README.txt
[ -f "$readme" ] || { echo "no README.txt in the ZIP"; exit 1; }
expect=$(tr -d '\r' < "$readme" | sed -n '/^What is in this folder/,/^Examples/p' |
         sed -n 's/^    \([^ ]*\)  .*/\1/p' | tr '\n' ' ')
for f in bootlay.exe README.txt bootlay.txt bootlay.html layouts.txt diskdefs.txt CHANGELOG.txt LICENSE.txt; do
  case " $expect " in *" $f "*) ;; *) echo "README.txt does not name $f: $expect"; exit 1 ;; esac
done
got=$(cd "$work/x" && find . -mindepth 1 | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
want=$(for f in $expect; do echo "$name/$f"; done | (echo "$name"; cat) | LC_ALL=C sort | tr '\n' ' ')
[ "$got" = "$want" ] || { echo "ZIP holds: $got"; echo "README.txt: $want"; exit 1; }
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
# Not hyphenated: the names a reader searches for stay whole.
for word in BOOTLAY_DISKDEFS POSIXLY_CORRECT; do
  grep -q "$word" "$dir/bootlay.txt" || { echo "bootlay.txt has no whole $word"; exit 1; }
done
if LC_ALL=C grep -n '[a-z]-.$' "$dir/bootlay.txt" | grep -v -e '--' -e ' -.$' | grep -q .; then
  echo "bootlay.txt breaks a word at a line's end:"; LC_ALL=C grep -n '[a-z]-.$' "$dir/bootlay.txt"; exit 1
fi
head -c 15 "$dir/bootlay.html" | grep -q '<!DOCTYPE html>' || { echo "bootlay.html is not HTML"; exit 1; }
grep -q 'SYNOPSIS' "$dir/bootlay.html" || { echo "bootlay.html is not the manual"; exit 1; }
# The READMEs as plain text: what a rendered page hides or turns into a link
# would show as markup.
grep -q '^bootlay for Windows' "$dir/README.txt" || { echo "README.txt is not the Windows README"; exit 1; }
grep -q '^# Changelog' "$dir/CHANGELOG.txt" || { echo "CHANGELOG.txt is not the changelog"; exit 1; }
for f in README.txt CHANGELOG.txt; do
  if grep -n -e '<!--' -e '](' "$dir/$f"; then
    echo "$f holds a Markdown comment or link"; exit 1
  fi
done

status=0
out=$("$wine_run" "$dir/bootlay.exe") || status=$?
[ "$out" = "Usage: bootlay infile.imd cpmfile.com outfile.imd" ] && [ $status = 1 ] ||
  { echo "the zipped bootlay.exe printed \"$out\", status $status"; exit 1; }
# It finds the layouts and the diskdefs beside it, and says nothing of them.
out=$("$wine_run" "$dir/bootlay.exe" --layouts 2>"$work/layouts.err") ||
  { echo "bootlay.exe --layouts failed: $out"; exit 1; }
printf '%s\n' "$out" | grep -q '^default  *18x128,9x512,9x512:2@2048  *.*\\layouts.txt:[0-9]*\([[:space:]]\|$\)' ||
  { echo "the zipped bootlay.exe does not list its layouts: $out"; exit 1; }
printf '%s\n' "$out" | grep -q '^sample-ibm-3740 .*\\diskdefs.txt:[0-9]*\([[:space:]]\|$\)' ||
  { echo "the zipped bootlay.exe does not list its diskdefs: $out"; exit 1; }
[ ! -s "$work/layouts.err" ] || { echo "bootlay.exe --layouts warned:"; cat "$work/layouts.err"; exit 1; }
