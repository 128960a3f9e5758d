#!/bin/bash
# Builds a libFuzzer target with clang in build/fuzz and runs it for SECONDS
# (default 600): the decoder's (decode_fuzzer, seeded with the test streams)
# or the encoder's (encode_fuzzer, seeded with bytes of them). The corpus
# grows in build/fuzz/TARGET/corpus, findings land in build/fuzz/TARGET/findings.
# Usage: tests/fuzz/run.sh [decode|encode] [SECONDS] [libFuzzer options...]
set -eu
cd "$(dirname "$0")/../.."
target=decode
case "${1:-}" in
decode | encode) target=$1; shift ;;
esac
seconds=${1:-600}
shift || true
tree=build/fuzz
command -v clang++ >/dev/null || { echo "clang++ is not installed (apt-get install clang)"; exit 1; }
cmake -S . -B "$tree" -DCMAKE_CXX_COMPILER=clang++ -DQELT_FUZZ=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$tree" -j4 --target "${target}_fuzzer" >/dev/null
work=$tree/$target
mkdir -p "$work/seeds" "$work/corpus" "$work/findings"
for stream in tests/data/*.m4v; do
    name=$(basename "$stream" .m4v)
    if [ "$target" = encode ]; then
        # Any bytes will do: each input is read as a caller's choices.
        head -c 3000 "$stream" >"$work/seeds/$name"
        continue
    fi
    # Options byte: size from the layer, 352 x 288, low delay with row output,
    # deblocking into BGRA; and 512-byte packets with low delay.
    for options in 00 02 26 4a; do
        { printf "\\x$options\\x00"; head -c 12000 "$stream"; } >"$work/seeds/$name-$options"
    done
    { printf '\x05\x20'; head -c 12000 "$stream"; } >"$work/seeds/$name-packets"
done
cd "$work/findings"
exec "../../tests/${target}_fuzzer" -max_total_time="$seconds" -max_len=16384 -rss_limit_mb=4096 -timeout=20 "$@" \
    ../corpus ../seeds
