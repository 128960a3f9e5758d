#!/bin/bash
# Installs the library alone, configured without tests and without
# GoogleTest, into a temporary prefix; builds the README's decoder against
# the installed package through find_package(Qelt) and through pkg-config,
# and inside a project that adds Qelt as a subdirectory; runs each on a
# stream and compares their pictures. Builds the README's encoder both ways
# and checks that it writes, from those pictures, the bytes of the installed
# qelt_encode with the header's two sets.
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

# example SECTION FILE: the C block of the README's section.
example() {
    awk -v want="## $1" '/^## / {section = ($0 == want)} section && /^```c$/ {code = 1; next}
         code && /^```$/ {exit} code {print}' "$source_dir/README.md" >"$2"
    [ -s "$2" ] || fail "README.md: no C example in \"$1\""
}
example "Use the library" "$tree/decode.c"
example "Encode a file" "$tree/encode.c"

cmake -S "$source_dir" -B "$tree/library" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    --no-warn-unused-cli >/dev/null
cmake --build "$tree/library" -j4 >/dev/null
prefix=$tree/prefix
cmake --install "$tree/library" --prefix "$prefix" >/dev/null
for file in include/qelt.h bin/qelt_bench bin/qelt_encode; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
library=$(find "$prefix" -name libqelt.a)
[ -n "$library" ] || fail "not installed: libqelt.a"
libdir=$(dirname "$library")
[ -f "$libdir/cmake/Qelt/QeltConfig.cmake" ] || fail "not installed: the CMake package"

# find_package(Qelt) from a C project.
cmake -S "$here/consumer" -B "$tree/consumer" -DCMAKE_PREFIX_PATH="$prefix" -DDECODE_EXAMPLE="$tree/decode.c" \
    -DENCODE_EXAMPLE="$tree/encode.c" >/dev/null
cmake --build "$tree/consumer" >/dev/null

# pkg-config.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion qelt)" = 1.1.3 ] || fail "pkg-config: no qelt 1.1.3"
for program in decode encode; do
    # shellcheck disable=SC2046
    "${CC:-cc}" -std=c99 -Wall -Wextra -pedantic -Werror "$tree/$program.c" $(pkg-config --cflags --libs qelt) \
        -o "$tree/${program}_pkg_config"
done

# add_subdirectory, from a project that has testing on.
cmake -S "$here/subproject" -B "$tree/subproject" -DQELT_SOURCE="$source_dir" -DEXAMPLE="$tree/decode.c" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --no-warn-unused-cli >/dev/null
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

# The encoder on the decoded pictures, with each of the header's sets: the
# bytes of the installed program's set of that name.
size=${report##* of }
for set in fast best; do
    for program in consumer/encode encode_pkg_config; do
        name=${program%%/*}
        "$tree/$program" "$tree/consumer.yuv" "${size%x*}" "${size#*x}" "$tree/$name.$set.m4v" "$set" >/dev/null ||
            fail "$name: the $set encode failed"
    done
    "$prefix/bin/qelt_encode" "$tree/consumer.yuv" "${size%x*}" "${size#*x}" -s "$set" -o "$tree/qelt_encode.$set.m4v"
    for name in consumer encode_pkg_config; do
        cmp "$tree/qelt_encode.$set.m4v" "$tree/$name.$set.m4v" || fail "$name: other bytes than qelt_encode -s $set"
    done
done
