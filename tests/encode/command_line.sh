#!/bin/bash
# The encoding program's command line: one line and a non-zero status for
# each input it refuses, with nothing written; the summary, the stream and
# the overrides of an encode that works.
# Usage: command_line.sh QELT_ENCODE SCRATCH_DIR
set -u
encode=$1
dir=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir" || exit 1

# Three 64x48 pictures (4608 bytes each), a short file and a long one.
head -c $((3 * 4608)) /dev/urandom >three.yuv
head -c 4607 three.yuv >short.yuv
head -c 5000 three.yuv >uneven.yuv
: >empty.yuv

# refused STATUS PATTERN ARGS...: the status, nothing on standard output,
# one line on standard error that matches PATTERN, no output file.
refused() {
    local status=$1 pattern=$2
    shift 2
    rm -f out.m4v
    "$encode" "$@" -o out.m4v >stdout.txt 2>stderr.txt
    local rc=$?
    local lines
    lines=$(wc -l <stderr.txt)
    if [ "$rc" != "$status" ] || [ -s stdout.txt ] || [ "$lines" != 1 ] ||
        ! grep -q "^qelt_encode: $pattern" stderr.txt || [ -e out.m4v ]; then
        fail "qelt_encode $*: status $rc (want $status), $lines lines on standard error: $(head -3 stderr.txt)"
    fi
}

refused 1 "cannot read missing.yuv: No such file or directory$" missing.yuv 64 48
refused 1 "empty.yuv holds 0 bytes, less than one 64x48 picture (4608 bytes)$" empty.yuv 64 48
refused 1 "short.yuv holds 4607 bytes, less than one 64x48 picture" short.yuv 64 48
refused 1 "uneven.yuv holds 5000 bytes, not a whole number of 64x48 pictures (4608 bytes each)$" uneven.yuv 64 48
refused 1 ". is not a file$" . 64 48
refused 2 "no set named fastest; the sets are fast best " three.yuv 64 48 -s fastest
refused 2 "the width and height must be even" three.yuv 63 48
refused 2 "the width and height must be even" three.yuv 64 8192
refused 2 "the width and height must be even" three.yuv 64 x
refused 2 "the quantiser must be 1 to 31, not 32$" three.yuv 64 48 -q 32
refused 2 "the quantiser must be 1 to 31, not 0$" three.yuv 64 48 -q 0
refused 2 "-b must be 0 to 16, not 17$" three.yuv 64 48 -b 17
refused 2 "-p needs flags (a number), not half$" three.yuv 64 48 -p half
refused 2 "unknown option -x " three.yuv 64 48 -x
refused 2 "an input file, its width and its height are needed" three.yuv 64
refused 2 "one input file, its width and its height: what is 5?" three.yuv 64 48 5
cp three.yuv out.m4v
"$encode" out.m4v 64 48 -o ./out.m4v 2>stderr.txt && fail "the input overwritten"
cmp -s three.yuv out.m4v || fail "the input was changed: $(cat stderr.txt)"

# summary ARGS...: the one line of an encode that works.
summary() { "$encode" three.yuv 64 48 "$@"; }

line=$(summary -o out.m4v) || fail "the encode failed"
bytes=$(stat -c %s out.m4v)
[[ $line =~ ^fast\ q\ 4:\ 3\ frames,\ $bytes\ bytes,\ [0-9.]+\ s$ ]] || fail "summary: $line ($bytes bytes written)"
line=$(summary -q 9 -n 2 -s best -psnr -r 2 2>&1)
[[ $line =~ ^best\ q\ 9:\ 2\ frames,\ [0-9]+\ bytes,\ [0-9.]+\ dB\ luma\ PSNR,\ [0-9.]+\ s$ ]] ||
    fail "summary with PSNR: $line"
[ "$(summary -s fast)" != "" ] && [ "$(summary | cut -d, -f1-2)" = "$(summary -s fast | cut -d, -f1-2)" ] ||
    fail "fast is not the default"

# The overrides replace the set's flags wherever they stand: plain with
# half-sample vectors is the default set.
summary -s default -o default.m4v >/dev/null
summary -p 2 -s plain -f 0x10 -o overridden.m4v >/dev/null
cmp -s default.m4v overridden.m4v || fail "plain with -p 2 -f 0x10 differs from default"
summary -s bframes -b 0 -o no_b.m4v >/dev/null
cmp -s default.m4v no_b.m4v || fail "bframes with -b 0 differs from default"

exit $((failures > 0))
