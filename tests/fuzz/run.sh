#!/bin/bash
# Builds the decoder's libFuzzer target with clang in build/fuzz and runs it
# for SECONDS (default 600) on seeds made from the test streams; the corpus
# grows in build/fuzz/corpus, findings land in build/fuzz/findings.
# Usage: tests/fuzz/run.sh [SECONDS] [libFuzzer options...]
set -eu
cd "$(dirname "$0")/../.."
seconds=${1:-600}
shift || true
tree=build/fuzz
command -v clang++ >/dev/null || { echo "clang++ is not installed (apt-get install clang)"; exit 1; }
cmake -S . -B "$tree" -DCMAKE_CXX_COMPILER=clang++ -DQELT_FUZZ=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$tree" -j4 --target decode_fuzzer >/dev/null
mkdir -p "$tree/seeds" "$tree/corpus" "$tree/findings"
# Options byte: size from the layer, 352 x 288, low delay with row output,
# deblocking into BGRA; and 512-byte packets with low delay.
for stream in tests/data/*.m4v; do
    name=$(basename "$stream" .m4v)
    for options in 00 02 26 4a; do
        { printf "\\x$options\\x00"; head -c 12000 "$stream"; } >"$tree/seeds/$name-$options"
    done
    { printf '\x05\x20'; head -c 12000 "$stream"; } >"$tree/seeds/$name-packets"
done
cd "$tree/findings"
exec ../tests/decode_fuzzer -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=4096 -timeout=20 "$@" \
    ../corpus ../seeds
