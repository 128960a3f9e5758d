#!/bin/bash
# The driver's command line: argument errors, test selection, closing notes.
set -u
bench=$1
failures=0

note1=$'\n\nNB: If a function isn\'t optimised for a specific set of intructions,\n    a C function is used instead. So don\'t panic if some functions\n    may appear to be slow.\n'
note2=$'\nNB: MMX mpeg4 quantization is known to have very small errors (+/-1 magnitude)\n    for 1 or 2 coefficients a block. This is mainly caused by the fact the unit\n    test goes far behind the usual limits of real encoding. Please do not report\n    this error to the developers.\n'

# expect STATUS EXPECTED_OUTPUT ARGS...: the whole output, byte for byte.
expect() {
    local status=$1 expected=$2
    shift 2
    local out rc
    out=$("$bench" "$@"; echo x)
    rc=$?
    out=${out%x}
    rc=$("$bench" "$@" >/dev/null 2>&1; echo $?)
    if [ "$rc" != "$status" ] || [ "$out" != "$expected" ]; then
        echo "FAIL: qelt_bench $*: status $rc (want $status)"
        echo "--- got:"; printf '%s' "$out" | head -20; echo "--- want:"; printf '%s' "$expected" | head -20
        failures=$((failures + 1))
    fi
}

# expect_tail STATUS TAIL ARGS...: the output ends with TAIL.
expect_tail() {
    local status=$1 tail=$2
    shift 2
    local out rc
    out=$("$bench" "$@"; echo x)
    out=${out%x}
    rc=$("$bench" "$@" >/dev/null 2>&1; echo $?)
    if [ "$rc" != "$status" ] || [ "${out: -${#tail}}" != "$tail" ]; then
        echo "FAIL: qelt_bench $*: status $rc (want $status), output does not end as expected"
        failures=$((failures + 1))
    fi
}

expect 0 "" 14
expect 0 "" 100
expect 255 $'unrecognized option \'-x\'\n' -x
expect 255 $'unrecognized option \'-x\'\n' -v 14 -x
expect 255 $'missing argument after option \'-spd\'\n' -spd
expect 255 $'missing argument after option \'-spd\'\n' 14 -spd
expect 255 "usage: $bench 9 bitstream width height (checksum)"$'\n' 9 a b
expect 255 $'can\'t read checksum value.\n' 9 f 352 288 1234
expect 255 $'can\'t read checksum value.\n' 9 f 352 288 5
expect 255 $'can\'t read checksum value.\n' 9 f 352 288 0x
for bad in 0 21475 -3 abc 10x; do
    expect 255 "invalid speed '$bad' after option '-spd' (1 to 21474)"$'\n' -spd "$bad" 14
done
expect 0 "" -spd 21474 14
expect 0 $'ERROR: invalid picture size 0x288\n' 9 f 0 288
expect 0 $'ERROR: invalid picture size 352x-1\n' 9 f 352 -1
expect 0 "" -c -mmx -mmxext -sse2 -3dnow -3dnowe -altivec -v -v 14

expect_tail 0 "$note1" 1
expect_tail 0 "$note1$note2" 5
expect_tail 0 "$note1" 6
expect_tail 0 "$note1" 10

# No closing note after these selections.
for t in 7 8 11 12 13 17 -1 -2; do
    out=$("$bench" -spd 1 "$t")
    case "$out" in *"NB: If a function"*) echo "FAIL: closing note after test $t"; failures=$((failures + 1));; esac
done
[ "$("$bench" 13)" = "" ] || { echo "FAIL: test 13 printed something"; failures=$((failures + 1)); }

exit $((failures > 0))
