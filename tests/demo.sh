#!/bin/sh
# A real run on a freshly formatted 77-track disk (every sector compressed
# to 0xE5, as imaging tools store a blank disk) and a 34-page sample system,
# then the output's boot tracks as --list shows them.
# Usage: demo.sh BOOTLAY MKFIXTURE WORKDIR
set -eu
bootlay=$1 mkfixture=$2 dir=$3
mkdir -p "$dir"
"$mkfixture" blank "$dir/blank.imd" 77
"$mkfixture" system "$dir/cpm.com" 8704
echo "\$ bootlay blank.imd cpm.com boot.imd"
status=0
"$bootlay" "$dir/blank.imd" "$dir/cpm.com" "$dir/boot.imd" || status=$?
echo
echo "exit status $status"
echo "blank.imd: $(wc -c < "$dir/blank.imd") bytes, boot.imd: $(wc -c < "$dir/boot.imd") bytes (in $dir)"
[ "$status" = 0 ] || exit "$status"

# Each sector is its number, then =e5 where it is stored compressed to 0xE5,
# and #K where it holds the K-th piece of the system.
echo
echo "\$ bootlay --list boot.imd    (the boot tracks, then the summary)"
"$bootlay" --list "$dir/boot.imd" > "$dir/boot.txt" || status=$?
sed -n '/^3\./q;p' "$dir/boot.txt"
echo "..."
tail -n 4 "$dir/boot.txt"
echo "exit status $status"
exit "$status"
