#!/bin/bash
# Every dispatch slot with SIMD variants has an entry in a comparison table
# of the tests: runs ComparedSlots.* of each test program with
# QELT_LIST_COMPARED_SLOTS set, gathers the compared slots and fails on
# each slot with variants that no program compares. --without NAME drops
# NAME from what the programs compare, to show that the check fails.
# Usage: compared_slots.sh [--without NAME] PROGRAM...
set -u
without=
if [ "${1:-}" = --without ]; then
    without=$2
    shift 2
fi
listing=$(for program in "$@"; do
    QELT_LIST_COMPARED_SLOTS=1 "$program" --gtest_filter='ComparedSlots.*' --gtest_brief=1 ||
        echo "failed $program"
done)
status=0
if grep '^failed ' <<<"$listing"; then status=1; fi
compared=$(sed -n 's/^compared-slot //p' <<<"$listing" | grep -vxF -- "${without:-/}" | sort -u)
simd=$(sed -n 's/^simd-slot //p' <<<"$listing" | sort -u)
if [ -z "$simd" ]; then
    echo "no program listed the slots with SIMD variants"
    exit 1
fi
while IFS= read -r slot; do
    echo "$slot: SIMD variants without an entry in any comparison table"
    status=1
done < <(comm -23 <(printf '%s\n' "$simd") <(printf '%s\n' "$compared"))
[ $status = 0 ] && echo "$(wc -l <<<"$simd") slots with SIMD variants, each compared"
exit $status
