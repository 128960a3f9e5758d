#!/bin/bash
# The driver's kernel and precision tests: every result line matches its
# expected value. Usage: kernel_tests.sh QELT_BENCH [EMULATOR ARGS...]
set -u
bench=$1
shift
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Lines that may carry "| ERROR": the MMX MPEG quantisers' approximation.
allowed_error='^(MMX    |SSE2   ) - quant_mpeg_(intra|inter) '

out=$("$@" "$bench" -spd 1) || fail "default run exited with $?"
printf '%s\n' "$out"
unexpected=$(printf '%s\n' "$out" | grep -F '| ERROR' | grep -Ev "$allowed_error")
[ -z "$unexpected" ] || fail "unexpected mismatches:"$'\n'"$unexpected"
printf '%s\n' "$out" | grep -q '^ERROR :' && fail "cross-check error line"
# The coded-block-pattern sweep passes in every setting that printed rows.
if printf '%s\n' "$out" | grep -q '=====  test cbp ====='; then
    printf '%s\n' "$out" | grep -F 'ERROR at pos' && fail "coded-block-pattern sweep"
    while IFS= read -r name; do
        printf '%s\n' "$out" | grep -qF " $name -    calc_cbp#5 : OK" || fail "no sweep verdict for '$name'"
    done < <(printf '%s\n' "$out" | sed -n 's/^\(.......\) - .*/\1/p' | sort -u)
fi

# Every setting the processor has prints rows once there are rows at all.
if printf '%s\n' "$out" | grep -q '^PLAINC  - '; then
    for name in 'MMX    ' 'MMXEXT ' 'SSE2   '; do
        printf '%s\n' "$out" | grep -q "^$name - " || fail "no rows for '$name'"
    done
    if [ $# -gt 0 ]; then
        for name in '3DNOW  ' '3DNOWE '; do
            printf '%s\n' "$out" | grep -q "^$name - " || fail "no rows for '$name' on the emulated processor"
        done
    fi
fi

out=$("$@" "$bench" -spd 1 7) || fail "test 7 exited with $?"
printf '%s\n' "$out" | grep -E 'FAIL!|NOPE!' && fail "IEEE 1180 limits exceeded"
out=$("$@" "$bench" -spd 1 8) || fail "test 8 exited with $?"
for t in 11 12; do
    out=$("$@" "$bench" -spd 1 $t) || fail "test $t exited with $?"
    printf '%s\n' "$out" | grep -F ' CRC ERROR !' && fail "test $t checksum"
done
[ -z "$("$@" "$bench" 13)" ] || fail "test 13 printed something"

exit $((failures > 0))
