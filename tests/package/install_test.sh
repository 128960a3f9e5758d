#!/bin/bash
# Installs the library alone, configured without tests and without
# GoogleTest, into a temporary prefix; builds the README's example against
# the installed package through find_package(Qelt) and through pkg-config,
# and inside a project that adds Qelt as a subdirectory; runs each on a
# stream and compares their pictures.
# Usage: install_test.sh SOURCE_DIR TREE_DIR STREAM FRAMES
set -eu
source_dir=$1
tree=$2
stream=$3
frames=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "$*"; exit 1; }
rm -rf "$tree"
mkdir -p "$tree"

# The C block of the README's "Use the library" section.
awk '/^## / {section = ($0 == "## Use the library")} section && /^```c$/ {code = 1; next}
     code && /^```$/ {exit} code {print}' "$source_dir/README.md" >"$tree/decode.c"
[ -s "$tree/decode.c" ] || fail "README.md: no C example in \"Use the library\""

cmake -S "$source_dir" -B "$tree/library" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build "$tree/library" -j4 >/dev/null
prefix=$tree/prefix
cmake --install "$tree/library" --prefix "$prefix" >/dev/null
for file in include/qelt.h bin/qelt_bench; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
library=$(find "$prefix" -name libqelt.a)
[ -n "$library" ] || fail "not installed: libqelt.a"
libdir=$(dirname "$library")
[ -f "$libdir/cmake/Qelt/QeltConfig.cmake" ] || fail "not installed: the CMake package"

# find_package(Qelt) from a C project.
cmake -S "$here/consumer" -B "$tree/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE="$tree/decode.c" >/dev/null
cmake --build "$tree/consumer" >/dev/null

# pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion qelt)" = 1.1.3 ] || fail "pkg-config: no qelt 1.1.3"
# shellcheck disable=SC2046
"${CC:-cc}" -std=c99 -Wall -Wextra -pedantic -Werror "$tree/decode.c" $(pkg-config --cflags --libs qelt) \
    -o "$tree/decode_pkg_config"

# add_subdirectory, from a project that has testing on.
cmake -S "$here/subproject" -B "$tree/subproject" -DQELT_SOURCE="$source_dir" -DEXAMPLE="$tree/decode.c" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >/dev/null
cmake --build "$tree/subproject" -j4 --target decode >/dev/null

for program in consumer/decode decode_pkg_config subproject/decode; do
    name=${program%%/*}
    report=$("$tree/$program" "$stream" "$tree/$name.yuv")
    echo "$name: $report"
    case "$report" in
    "$frames frames of "*) ;;
    *) fail "$name: $frames frames expected" ;;
    esac
    cmp "$tree/consumer.yuv" "$tree/$name.yuv" || fail "$name: other pictures than consumer"
done
