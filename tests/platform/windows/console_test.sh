#!/bin/sh
# In a console (Wine's, on a terminal made by script(1)), a message that names
# a file in UTF-8 shows the name as given, a header in the console's own code
# page (CP437, as a DOS tool wrote it) shows as its characters, and the
# console's own code page is back once bootlay has ended.
# Usage: console_test.sh WINE_RUN BOOTLAY_EXE MKFIXTURE
set -eu
wine_run=$1 exe=$2 mkfixture=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/bootlay.exe"
cd "$work"
"$mkfixture" image plain.imd 4 >/dev/null
# "för" in CP437, where the fixture's header says "CP/M".
python3 -c "d = open('plain.imd', 'rb').read(); open('dos.imd', 'wb').write(d.replace(b'CP/M ', b'f\x94r ', 1))"
# What the terminal shows, without its control sequences and carriage returns.
shown=$(LANG=C.UTF-8 script -qec "'$wine_run' cmd /c \"chcp & bootlay.exe saknas-åäö.imd cpm.com out.imd & bootlay.exe --list dos.imd & chcp\"" /dev/null |
        LC_ALL=C sed 's/\x1b\[[?0-9;]*[A-Za-z]//g' | tr -d '\r')
printf '%s\n' "$shown"
printf '%s\n' "$shown" | grep -q 'saknas-åäö\.imd' || { echo "the name is not shown as given"; exit 1; }
printf '%s\n' "$shown" | grep -q '^för disk' || { echo "the CP437 header is not shown in its code page"; exit 1; }
pages=$(printf '%s\n' "$shown" | sed -n 's/.*code page: *\([0-9]*\).*/\1/p' | tr '\n' ' ')
set -- $pages
[ $# = 2 ] && [ "$1" = "$2" ] && [ "$1" != 65001 ] || { echo "code pages before and after: $pages"; exit 1; }
