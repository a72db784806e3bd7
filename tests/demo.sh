#!/bin/sh
# A real run on a freshly formatted 77-track disk (every sector compressed
# to 0xE5, as imaging tools store a blank disk) and a 34-page sample system.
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
exit "$status"
