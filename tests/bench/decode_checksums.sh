#!/bin/bash
# Test 9 on the benchmark stream gives its known checksum in every setting:
# the stream is another encoder's, so every setting decodes it with the
# accurate inverse transform, and to the same pictures. Usage:
# decode_checksums.sh QELT_BENCH STREAMS_DIR SETTING...
# [-- EMULATOR ARGS...]; a setting is "probed" or a processor option.
# In each of the B-pictures at display positions 16 and 17 the last
# macroblock of row 30 (x 79) carries no bits (its co-located one was
# skipped) and comes just before a video packet; the checksums hold it as
# the copy of the forward reference that it is.
set -u
bench=$1
stream=$2/bench_720p_ipb.m4v
shift 2
settings=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    settings+=("$1")
    shift
done
[ $# -gt 0 ] && shift
if [ ! -f "$stream" ]; then
    echo "skipped: $stream is absent"
    exit 0
fi
failures=0
for setting in "${settings[@]}"; do
    expected=0xbaf6f568
    case $setting in
    probed) option=() ;;
    *) option=("$setting") ;;
    esac
    line=$("$@" "$bench" "${option[@]}" 9 "$stream" 1280 720 "$expected" 2>/dev/null)
    echo "$setting: $line"
    case $line in
    *"Checksum: $expected Expected:$expected | OK") ;;
    *) echo "FAIL: $setting"; failures=$((failures + 1)) ;;
    esac
done
[ "$failures" -eq 0 ]
