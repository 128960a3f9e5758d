#!/bin/bash
# Test 9 on the benchmark stream gives its known checksum in every setting:
# the SIMD settings share one (the SIMD inverse transform), the plain one
# has its own. Usage: decode_checksums.sh QELT_BENCH STREAMS_DIR SETTING...
# [-- EMULATOR ARGS...]; a setting is "probed" or a processor option.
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
    case $setting in
    probed) option=() expected=0x6e116ddc ;;
    -c) option=(-c) expected=0x80c8d762 ;;
    *) option=("$setting") expected=0x6e116ddc ;;
    esac
    line=$("$@" "$bench" "${option[@]}" 9 "$stream" 1280 720 "$expected" 2>/dev/null)
    echo "$setting: $line"
    case $line in
    *"Checksum: $expected Expected:$expected | OK") ;;
    *) echo "FAIL: $setting"; failures=$((failures + 1)) ;;
    esac
done
[ "$failures" -eq 0 ]
