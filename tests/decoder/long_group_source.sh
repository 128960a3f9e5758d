#!/bin/bash
# Makes the source of the shared long-group stream, the 300-frame pan that
# its README names, into OUT (unless it is there already).
# Usage: long_group_source.sh SHARED_DIR OUT
set -eu
shared=$1 out=$2
if [ ! -f "$shared/sequences/seqgen.c" ] || [ ! -f "$shared/streams/long_group_q2.m4v" ]; then
    echo "skipped: no long-group stream or sequence generator in $shared"
    exit 0
fi
[ "$(stat -c %s "$out" 2>/dev/null || echo 0)" = $((352 * 288 * 3 / 2 * 300)) ] && exit 0
cc -O2 "$shared/sequences/seqgen.c" -lm -o "$out.seqgen"
"$out.seqgen" "$shared/sequences/flower.ppm" 352 288 300 1.3 0.5 1.0 0 1.0 "$out.part"
mv "$out.part" "$out"
rm -f "$out.seqgen"
