#!/bin/bash
# Checks the instruction sets of the SIMD objects in the folders given: no
# object of an _mmx, _mmxext, _3dnow or _3dnowe file uses an XMM register
# (an SSE or SSE2 instruction), no _mmx or _3dnow object uses an
# instruction of the MMX extension, and each _3dnow object holds a 3DNow!
# instruction. A folder without any SIMD object fails, so that a wrong
# path cannot pass unseen. Usage: isa_check.sh OBJECT_DIR...
set -u
mmxext='(pavgb|pavgw|pextrw|pinsrw|pmaxsw|pmaxub|pminsw|pminub|pmovmskb|pmulhuw|psadbw|pshufw|maskmovq|movntq|prefetchnt?[a0-2]*|sfence)'
amd3dnow='(pavgusb|femms|pf[a-z0-9]+|pi2f[dw]|pmulhrw|pswapd|prefetchw?)'
status=0
for dir in "$@"; do
    seen=0
    for object in "$dir"/*_mmx.cpp.o "$dir"/*_mmxext.cpp.o "$dir"/*_3dnow.cpp.o "$dir"/*_3dnowe.cpp.o \
                  "$dir"/*_sse2.cpp.o; do
        [ -e "$object" ] || continue
        seen=1
        [[ $object == *_sse2.cpp.o ]] && continue
        name=$(basename "$object")
        code=$(objdump -d --no-show-raw-insn "$object")
        if grep -q '%xmm' <<<"$code"; then
            echo "$name: uses XMM registers"
            grep -m 5 '%xmm' <<<"$code"
            status=1
        fi
        if [[ $object == *_mmx.cpp.o || $object == *_3dnow.cpp.o ]] && grep -Eq "\s$mmxext\s" <<<"$code"; then
            echo "$name: uses MMX-extension instructions"
            grep -Em 5 "\s$mmxext\s" <<<"$code"
            status=1
        fi
        if [[ $object == *_3dnow.cpp.o ]] && ! grep -Eq "\s$amd3dnow(\s|$)" <<<"$code"; then
            echo "$name: no 3DNow! instruction"
            status=1
        fi
    done
    if [ $seen = 0 ]; then
        echo "$dir: no SIMD objects"
        status=1
    fi
done
exit $status
