#!/bin/sh
# Shows Wine's own failure to start a process, with a program that is not
# bootlay: a Windows program that does nothing, run RUNS times in each of
# JOBS loops side by side in a Wine prefix. Now and then Wine cannot map
# the page it keeps at a fixed address in every process ("failed to map the
# shared user data", STATUS_CONFLICTING_ADDRESSES) and ends with status 1
# before the program runs; the test tool starts bootlay.exe again in that
# case alone (tests/tool.cpp). Prints each failure and the count of runs.
#
#   wine_start_failure.sh WINEPREFIX [RUNS [JOBS]]      (with g++-mingw-w64-x86-64-posix, wine)
set -eu
prefix=$1 runs=${2:-400} jobs=${3:-24}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'int main(void) { return 0; }\n' > "$dir/nothing.c"
x86_64-w64-mingw32-gcc-posix -O2 "$dir/nothing.c" -o "$dir/nothing.exe"
export WINEPREFIX="$prefix" WINEDEBUG=-all,err+virtual WINEDLLOVERRIDES='mscoree,mshtml='
wineboot -i > /dev/null 2>&1
wineserver -p 2>/dev/null || true
loop() {
  i=0
  while [ "$i" -lt "$runs" ]; do
    said=$(wine "$dir/nothing.exe" 2>&1) && st=0 || st=$?
    [ "$st" = 0 ] || echo "status $st: $said"
    i=$((i + 1))
  done
}
j=0
while [ "$j" -lt "$jobs" ]; do loop & j=$((j + 1)); done
wait
echo "$((runs * jobs)) runs"
