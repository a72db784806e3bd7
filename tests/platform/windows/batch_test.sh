#!/bin/sh
# bootlay.exe as Windows users run it: one cmd batch file, in a folder whose
# name has spaces, that tests each outcome as a script would (if errorlevel,
# > and 2>), then the files it left are compared here. What it shows: No
# header seen by "if errorlevel 1" in every form; of two names that differ
# in case only (as Wine can have them), the one opened replaced and the
# other kept, and both kept by a run refused late; an output another
# program holds (also one of two hard links, otherwise written in place,
# and the extract's) refused as in use and left as it was; an existing
# output not replaced while names are ignored, a new one made, --force;
# "-" streaming the image, the system file and a conversion; wildcards
# listing; layouts and diskdefs files in UTF-16 and with a UTF-8
# byte-order mark; device names refused unless named as devices;
# 300-character paths in every form; /? and -?.
# Usage: batch_test.sh WINE_RUN BOOTLAY_EXE HOLD_EXE MKFIXTURE NATIVE_BOOTLAY
set -eu
wine_run=$1 exe=$2 hold=$3 mkfixture=$4 native=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dir="$work/my disks"
mkdir "$dir"
cd "$dir"
cp "$exe" bootlay.exe
cp "$hold" hold.exe

"$mkfixture" image data.imd 10 >/dev/null
"$mkfixture" system cpm.com 8704 >/dev/null
head -c 64 data.imd > short.imd
"$native" data.imd cpm.com want.imd >/dev/null
"$native" -x want.imd want.com >/dev/null
"$native" --to dsk data.imd cpm.com want.dsk >/dev/null
"$mkfixture" image other.imd 12 >/dev/null
mkdir case wild late
cp data.imd case/dup.imd
cp other.imd case/DUP.imd
cp data.imd late/dup.imd
cp other.imd late/DUP.imd
# Refused at its last sector (no such record type), once most of the new
# file is written.
python3 -c "d = bytearray(open('data.imd', 'rb').read()); d[len(d) - 513] = 9; open('late.imd', 'wb').write(d)"
cp other.imd held.imd
# A file of two names is written in place, not replaced: held, it is refused
# all the same.
cp other.imd linked.imd
ln linked.imd linked-too.imd
cp other.imd kept.imd
cp other.imd heldsys.com
cp data.imd wild/a.imd
cp data.imd wild/b.imd
# The layouts file beside bootlay.exe in UTF-16 (PowerShell 5's "> file"), and
# diskdefs with Notepad's byte-order mark.
python3 -c "import sys; open('layouts.txt','wb').write('\ufeffwide-one 26x128*2\r\nwide-two 9x512:2\r\n'.encode('utf-16-le'))"
printf '\357\273\277diskdef marked\r\n  seclen 128\r\n  tracks 77\r\n  sectrk 26\r\n  boottrk 2\r\nend\r\n' > diskdefs
# Beyond MAX_PATH: five components of 60 characters.
long=.
for part in a b c d e; do
  long="$long/$(printf "%060d" 0 | tr 0 "$part")"
done
mkdir -p "$long"
long=$(printf '%s' "${long#./}" | tr / '\\')

# Each run's error level, and what each form says, into log.txt.
cat > test.bat <<EOF
@echo off
bootlay.exe short.imd cpm.com nohead.imd > nul
if errorlevel 1 (echo no-header-write %errorlevel%) else (echo no-header-write passed)
bootlay.exe -x short.imd nohead.com > nul
if errorlevel 1 (echo no-header-extract %errorlevel%) else (echo no-header-extract passed)
bootlay.exe --list short.imd > nul
if errorlevel 1 (echo no-header-list %errorlevel%) else (echo no-header-list passed)
bootlay.exe data.imd cpm.com case\\Dup.imd > nul
echo case %errorlevel%
bootlay.exe late.imd cpm.com late\\Dup.imd > nul
echo case-refused %errorlevel%
hold.exe held.imd bootlay.exe data.imd cpm.com held.imd > held.out 2> held.err
echo held %errorlevel%
hold.exe linked.imd bootlay.exe data.imd cpm.com linked.imd > nul 2> linked.err
echo held-linked %errorlevel%
hold.exe heldsys.com bootlay.exe -x --force want.imd heldsys.com > nul 2> nul
echo held-extract %errorlevel%
bootlay.exe data.imd cpm.com kept.imd more.imd > extra.out 2> nul
echo extra-existing %errorlevel%
bootlay.exe data.imd cpm.com fresh.imd more.imd > nul 2> nul
echo extra-new %errorlevel%
bootlay.exe --force data.imd cpm.com forced.imd more.imd > nul 2> nul
echo extra-forced %errorlevel%
bootlay.exe data.imd cpm.com - > streamed.imd 2> streamed.err
echo stream %errorlevel%
bootlay.exe -x want.imd - > streamed.com 2> nul
echo stream-extract %errorlevel%
bootlay.exe --to dsk data.imd cpm.com - > streamed.dsk 2> nul
echo stream-convert %errorlevel%
bootlay.exe --list wild\\*.imd > wild.out
echo wild %errorlevel%
set BOOTLAY_DISKDEFS=diskdefs
bootlay.exe --layouts > layouts.out 2> layouts.err
echo layouts %errorlevel%
set BOOTLAY_DISKDEFS=
for %%n in (NUL.imd aux.imd COM1 lpt9.txt wild\\con.imd) do (
  bootlay.exe data.imd cpm.com %%n > nul 2> nul
  if errorlevel 1 (echo device %%n refused) else (echo device %%n written)
)
bootlay.exe data.imd cpm.com \\\\.\\NUL > nul
echo device-on-purpose %errorlevel%
bootlay.exe data.imd cpm.com $long\\out.imd > nul
echo long-write %errorlevel%
bootlay.exe -x $long\\out.imd $long\\back.com > nul
echo long-extract %errorlevel%
bootlay.exe --list $long\\out.imd > long.out
echo long-list %errorlevel%
bootlay.exe /? > help.out
echo help-slash %errorlevel%
bootlay.exe -? > nul
echo help-dash %errorlevel%
EOF
sed -i 's/$/\r/' test.bat
"$wine_run" cmd /c test.bat > log.txt 2>&1 || true
tr -d '\r' < log.txt > log
cat log

fail=0
check() {  # what, then a test command
  what=$1
  shift
  if "$@"; then :; else echo "FAILED: $what"; fail=1; fi
}
expect() { grep -qxF "$1" log || { echo "FAILED: the batch file said no \"$1\""; fail=1; }; }

for form in write extract list; do expect "no-header-$form 255"; done
# The name opened is replaced, whichever of the two Wine took; the other is kept.
expect "case 0"
check "one of the two names replaced, the other kept" \
  sh -c '{ cmp -s case/dup.imd want.imd && cmp -s case/DUP.imd other.imd; } ||
         { cmp -s case/DUP.imd want.imd && cmp -s case/dup.imd data.imd; }'
check "nothing beside the two names" test "$(ls -A case | tr '\n' ' ')" = "DUP.imd dup.imd "
expect "case-refused 1"
check "a late refusal leaves both names as they were" cmp -s late/dup.imd data.imd
check "and the other" cmp -s late/DUP.imd other.imd
check "and nothing beside them" test "$(ls -A late | tr '\n' ' ')" = "DUP.imd dup.imd "
expect "held 1"
check "held output kept" cmp -s held.imd other.imd
check "held output refused" test "$(cat held.out)" = "Ogiltigt utfilnamn held.imd"
check "held output's reason" grep -q '^bootlay: held.imd: in use by another program' held.err
expect "held-linked 1"
check "held linked output kept" cmp -s linked.imd other.imd
check "held linked output's reason" grep -q '^bootlay: linked.imd: in use by another program' linked.err
expect "held-extract 1"
check "held system file kept" cmp -s heldsys.com other.imd
expect "extra-existing 1"
check "existing output kept while names are ignored" cmp -s kept.imd other.imd
check "the refusal says to quote" grep -q '^Output kept.imd exists and the names after it are ignored: quote' extra.out
expect "extra-new 0"
check "a new output made as before" cmp -s fresh.imd want.imd
expect "extra-forced 0"
check "--force writes over" cmp -s forced.imd want.imd
expect "stream 0"
check "- streams the image alone" cmp -s streamed.imd want.imd
check "its header on standard error" grep -q '^IMD 1.18' streamed.err
expect "stream-extract 0"
check "- streams the system file" cmp -s streamed.com want.com
expect "stream-convert 0"
check "- streams a conversion" cmp -s streamed.dsk want.dsk
expect "wild 0"
check "both matches listed" test "$(grep -c '^wild.[ab].imd:$' wild.out)" = 2
expect "layouts 0"
for name in wide-one wide-two marked; do
  check "layout $name read" grep -q "^$name " layouts.out
done
check "no warning for the layouts files" test ! -s layouts.err
for n in NUL.imd aux.imd COM1 lpt9.txt 'wild\con.imd'; do expect "device $n refused"; done
expect "device-on-purpose 0"
for form in write extract list; do expect "long-$form 0"; done
long_unix=$(printf '%s' "$long" | tr '\\' /)
check "long write" cmp -s "$long_unix/out.imd" want.imd
check "long extract" cmp -s "$long_unix/back.com" want.com
check "long list" grep -q '^Boot area fits the layout' long.out
expect "help-slash 0"
expect "help-dash 0"
check "/? is the help" grep -q '^Usage: bootlay \[OPTION\]' help.out
exit $fail
