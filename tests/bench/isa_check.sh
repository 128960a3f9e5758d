#!/bin/bash
# Checks that the MMX, MMX-extension and 3DNow! objects of a folder use no
# XMM register (no SSE or SSE2 instruction) and that each 3DNow! object
# holds PAVGUSB. Usage: isa_check.sh OBJECT_DIR
set -u
status=0
for object in "$1"/*_mmx.cpp.o "$1"/*_mmxext.cpp.o "$1"/*_3dnow.cpp.o "$1"/*_3dnowe.cpp.o; do
    [ -e "$object" ] || continue
    code=$(objdump -d "$object")
    if grep -q '%xmm' <<<"$code"; then
        echo "$(basename "$object"): uses XMM registers"
        grep -m 5 '%xmm' <<<"$code"
        status=1
    fi
    if [[ $object == *_3dnow.cpp.o ]] && ! grep -q pavgusb <<<"$code"; then
        echo "$(basename "$object"): no PAVGUSB"
        status=1
    fi
done
exit $status
