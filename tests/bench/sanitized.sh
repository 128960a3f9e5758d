#!/bin/bash
# Builds test programs with AddressSanitizer and UndefinedBehaviorSanitizer
# in a tree of their own and runs them.
# Usage: sanitized.sh SOURCE_DIR TREE_DIR PROGRAM...
set -eu
source_dir=$1
tree=$2
shift 2
cmake -S "$source_dir" -B "$tree" -DQELT_SANITIZE=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$tree" -j4 --target "$@" >/dev/null
status=0
for program in "$@"; do
    echo "== $program"
    ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 "$tree/tests/$program" --gtest_brief=1 || status=1
done
exit $status
