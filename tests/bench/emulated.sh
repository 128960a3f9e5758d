#!/bin/bash
# Runs test programs on an emulated processor. Usage: emulated.sh "EMULATOR ARGS" PROGRAM...
set -u
read -r -a emulator <<<"$1"
shift
status=0
for program in "$@"; do
    echo "== $program"
    "${emulator[@]}" "$program" --gtest_brief=1 || status=1
done
exit $status
