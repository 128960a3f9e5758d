#!/bin/bash
# The include check on a small tree under the project's rules: the tree as
# laid passes, and each planted include or change that breaks the rules
# fails with its message. Usage: check_includes_test.sh CHECKER RULES
set -u
checker=$1
rules=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tree=$tmp/tree
failures=0

put() { mkdir -p "$(dirname "$tree/$1")" && printf "$2\n" >"$tree/$1"; }

# One file for each folder, every include one its rule allows, and the
# includes of the known exceptions.
lay() {
    rm -rf "$tree"
    put include/qelt.h ''
    put core/cpu.h '#include "qelt.h"'
    put kernels/simd/m64.h '#include <mmintrin.h>'
    put kernels/dct/dct.h '#include "core/cpu.h"\n#include "kernels/simd/m64.h"'
    put kernels/dct/idct.cpp '#include "dct.h"'
    put kernels/interp/interp.h ''
    put kernels/transfer/transfer.h ''
    put kernels/qpel/predict.cpp '#include "kernels/interp/interp.h"\n#include "kernels/transfer/transfer.h"'
    put picture/planar_image.h '#include "kernels/dct/dct.h"'
    put bitstream/stream_headers.h '#include "picture/planar_image.h"'
    put recon/gmc.h '#include "bitstream/stream_headers.h"'
    put decoder/decoder_instance.h '#include "recon/gmc.h"'
    put encoder/encoder.h '#include "encoder/motion/search.h"'
    put encoder/motion/search.h '#include "recon/gmc.h"'
    put api/global.cpp '#include "decoder/decoder_instance.h"\n#include "encoder/encoder.h"'
    put bench/bench.h '#include "qelt.h"\n#include "core/cpu.h"\n#include "bitstream/stream_headers.h"'
    put tests/core/test.cpp '#include "api/global.cpp"'
}

# name, expected exit status, text the output must hold; after lay and
# the plant given as the remaining arguments.
check() {
    local name=$1 want=$2 text=$3
    shift 3
    lay
    "$@"
    local out status
    out=$(bash "$checker" "$tree" "$rules")
    status=$?
    if [ "$status" != "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL: $name: exit $status, output:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

check 'the tree as laid' 0 'every include keeps to'
check 'core includes a kernel' 1 'core/probe.cpp:2: includes kernels/dct/dct.h: core may not include kernels/dct' \
    put core/probe.cpp '#include "core/cpu.h"\n#include "kernels/dct/dct.h"'
check 'a kernel family includes another' 1 'kernels/dct may not include kernels/interp' \
    put kernels/dct/fdct.cpp '#include "kernels/interp/interp.h"'
check 'a kernel family includes the pictures' 1 'kernels/dct may not include picture' \
    put kernels/dct/fdct.cpp '#include "picture/planar_image.h"'
check 'bitstream includes the decoder' 1 'bitstream may not include decoder' \
    put bitstream/video_packet.cpp '#include "decoder/decoder_instance.h"'
check 'the encoder includes the decoder' 1 'encoder may not include decoder' \
    put encoder/encoder.cpp '#include "decoder/decoder_instance.h"'
check 'the decoder includes the encoder' 1 'decoder may not include encoder/motion' \
    put decoder/p_vop.cpp '#include "encoder/motion/search.h"'
check 'the decoder includes the entry layer' 1 'decoder may not include api' \
    put decoder/p_vop.cpp '#include "api/global.cpp"'
check 'the driver includes the decoder' 1 'bench may not include decoder' \
    put bench/decode_bench.cpp '#include "decoder/decoder_instance.h"'
check 'an exception that no longer occurs' 1 \
    'exception no longer occurs: kernels/qpel/predict.cpp kernels/transfer/transfer.h' \
    put kernels/qpel/predict.cpp '#include "kernels/interp/interp.h"'
check 'a folder without a rule' 1 'tools: no rule' put tools/tool.cpp '#include "core/cpu.h"'
check 'an include of a missing file' 1 'core/cpu.cpp:1: includes core/none.h, which is not in the tree' \
    put core/cpu.cpp '#include "core/none.h"'

[ $failures = 0 ] && echo "all cases as expected"
exit $((failures > 0))
