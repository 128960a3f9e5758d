#!/bin/bash
# The driver's kernel and precision tests: every result line matches its
# expected value. Usage: kernel_tests.sh QELT_BENCH [EMULATOR ARGS...]
set -u
bench=$1
shift
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Lines that may carry "| ERROR": the MMX MPEG quantisers' approximation.
allowed_error='^(MMX    |SSE2   ) -   quant_mpeg_(intra|inter) '

out=$("$@" "$bench" -spd 1) || fail "default run exited with $?"
printf '%s\n' "$out"
unexpected=$(printf '%s\n' "$out" | grep -F '| ERROR' | grep -Ev "$allowed_error")
[ -z "$unexpected" ] || fail "unexpected mismatches:"$'\n'"$unexpected"
printf '%s\n' "$out" | grep -q '^ERROR :' && fail "cross-check error line"
# ... and they do carry it, on both settings.
if printf '%s\n' "$out" | grep -q '^ =====  test quant =====$'; then
    for name in 'MMX    ' 'SSE2   '; do
        for kernel in intra inter; do
            printf '%s\n' "$out" | grep -q "^$name -   quant_mpeg_$kernel .*| ERROR\$" ||
                fail "no mismatch verdict on the $name quant_mpeg_$kernel line"
        done
    done
fi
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

# The plain setting's lines of tests 2, 3 and 10 byte for byte, times masked.
expected_2='
 ===  test block motion ===
PLAINC  - interp- h-round0 T usec       crc32=0x115381ba 
PLAINC  -           round1 T usec       crc32=0x2b1f528f 
PLAINC  - interp- v-round0 T usec       crc32=0x423cdcc7 
PLAINC  -           round1 T usec       crc32=0x42202efe 
PLAINC  - interp-hv-round0 T usec       crc32=0xd198d387 
PLAINC  -           round1 T usec       crc32=0x9ecfd921 
PLAINC  - interpfield-h -round0 T usec       crc32=0x9538d6df 
PLAINC  -                round1 T usec       crc32=0xde5f1db4 
PLAINC  - interpfield- v-round0 T usec       crc32=0xea5a69ef 
PLAINC  -                round1 T usec       crc32=0x4f10ec0f 
PLAINC  - interpfield-hv-round0 T usec       crc32=0xf97ee367 
PLAINC  -                round1 T usec       crc32=0xb6a9f581 
 --- '
expected_3='
 ======  test SAD ======
PLAINC  - sad8    T usec       sad=3776 
PLAINC  - sad16   T usec       sad=27214 
PLAINC  - sad16bi T usec       sad=26274 
PLAINC  - dev16   T usec       sad=3344 
 --- '
expected_10='
 =====  test sse =====
PLAINC  -   sse8_16bit#1 T usec       sse=182013834 
PLAINC  -   sse8_16bit#2 T usec       sse=142545203 
PLAINC  -   sse8_16bit#3 T usec       sse=146340935 
PLAINC  -   sse8_16bit#4 T usec       sse=130136661 
PLAINC  -   sse8_16bit#5 T usec       sse=136870353 
PLAINC  -   sse8_16bit#6 T usec       sse=164107772 
PLAINC  -    sse8_8bit#1 T usec       sse=1356423 
PLAINC  -    sse8_8bit#2 T usec       sse=1173074 
PLAINC  -    sse8_8bit#3 T usec       sse=1092357 
PLAINC  -    sse8_8bit#4 T usec       sse=1360239 
PLAINC  -    sse8_8bit#5 T usec       sse=1208414 
PLAINC  -    sse8_8bit#6 T usec       sse=1099285 
 ---'
for t in 2 3 10; do
    expected_name=expected_$t
    got=$("$@" "$bench" -spd 1 $t | sed -E 's/[0-9]+\.[0-9]{3} usec/T usec/' | sed -n '1,/^ ---/p')
    [ "$got" = "${!expected_name}" ] || fail "test $t prints:"$'\n'"$got"
done

# Test 1: the round trip's squared error is 3 with the plain transforms and
# 7 with the SIMD ones, on every setting the processor has.
out=$("$@" "$bench" -spd 1 1) || fail "test 1 exited with $?"
mse=$(printf '%s\n' "$out" | sed -n 's/^\(.......\) -  [0-9.]* usec       PSNR=[0-9.]*  MSE=\([0-9.]*\) $/\1\2/p')
settings=$(printf '%s\n' "$mse" | grep -c .)
[ "$settings" -ge 4 ] || fail "test 1 prints:"$'\n'"$out"
while IFS= read -r row; do
    case "$row" in
    'PLAINC 3.000' | '3DNOW  3.000' | '3DNOWE 3.000') ;;
    'MMX    7.000' | 'MMXEXT 7.000' | 'SSE2   7.000') ;;
    *) fail "test 1 round-trip error: $row" ;;
    esac
done <<<"$mse"

# Test 1 also times the accurate and precise inverse transforms, each with
# one checksum in every setting (the "| ERROR" check above holds them to it).
for name in idct_accurate 'idct_precise '; do
    [ "$(printf '%s\n' "$out" | grep -c "^....... -  $name [0-9.]* usec       crc32=0x[0-9a-f]* \$")" = "$settings" ] ||
        fail "test 1 $name rows"
done

# Tests 7 and 8: six IEEE 1180 runs and one saturation run for each setting;
# the accurate and precise inverse transforms have their reports in each.
out=$("$@" "$bench" -spd 1 7) || fail "test 7 exited with $?"
printf '%s\n' "$out" | grep -E 'FAIL!|NOPE!' && fail "IEEE 1180 limits exceeded"
[ "$(printf '%s\n' "$out" | grep -c '^===== IEEE test for .* ==== (Min=')" = $((6 * settings)) ] ||
    fail "test 7 runs"
[ "$(printf '%s\n' "$out" | grep -c '^[FI]DCT(0) == 0 ?  yup.$')" = $((12 * settings)) ] || fail "test 7 zero blocks"
for name in accurate precise; do
    [ "$(printf '%s\n' "$out" | grep -c "^  -- $name IDCT report --\$")" = $((6 * settings)) ] || fail "test 7 $name runs"
    [ "$(printf '%s\n' "$out" | grep -c "^$name IDCT(0) == 0 ?  yup.\$")" = $((6 * settings)) ] ||
        fail "test 7 $name zero blocks"
done
out=$("$@" "$bench" -spd 1 8) || fail "test 8 exited with $?"
[ "$(printf '%s\n' "$out" | grep -c '^  -- FDCT saturation report --$')" = "$settings" ] || fail "test 8 runs"
for t in 11 12; do
    out=$("$@" "$bench" -spd 1 $t) || fail "test $t exited with $?"
    printf '%s\n' "$out" | grep -F ' CRC ERROR !' && fail "test $t checksum"
done
[ -z "$("$@" "$bench" 13)" ] || fail "test 13 printed something"

# Test 17: its header and one clean timing line.
out=$("$@" "$bench" -spd 1 17) || fail "test 17 exited with $?"
expected_17=$'\n ===  test bitstream ===\n test_bits   T usec   '
[ "$(printf '%s\n' "$out" | sed -E 's/[0-9]+\.[0-9]{3} usec/T usec/')" = "$expected_17" ] || fail "test 17 prints:"$'\n'"$out"

# Test -1: every setting dequantises as the plain one.
out=$("$@" "$bench" -1) || fail "test -1 exited with $?"
for kernel in intra inter; do
    dumps=$(printf '%s\n' "$out" | grep "^dequant_mpeg_$kernel with CPU=")
    [ -n "$dumps" ] || { fail "no dequant_mpeg_$kernel dump"; continue; }
    [ "$(printf '%s\n' "$dumps" | sed 's/^.*Out\[\]= //' | sort -u | wc -l)" = 1 ] ||
        fail "dequant_mpeg_$kernel dumps differ between settings"
done
printf '%s\n' "$out" | grep -q '^dequant_mpeg_intra with CPU=PLAINC :    Out\[\]= \[-160\]\[-2042\]\[-2048\]' ||
    fail "plain intra dump"
printf '%s\n' "$out" | grep -q '^dequant_mpeg_inter with CPU=PLAINC :    Out\[\]= .*\[2046\]$' || fail "plain inter dump"

exit $((failures > 0))
