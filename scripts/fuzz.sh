#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for a bounded time.
# Usage: scripts/fuzz.sh [SECONDS]   (default 60 per target; FUZZ_JOBS=1)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_TIME:-60}}
build_dir=build-fuzz
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DVS_BUILD_FUZZERS=ON \
  -DVS_BUILD_TESTS=OFF -DVS_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" -j "${JOBS:-2}" --target fuzz-meas-decoder

# Seed: the documented example row (mask 0x0105, values 215 and -7, alarm
# word 4, decimals 1 and 2) and a row that is too short for its mask.
corpus="$build_dir/corpus/meas-decoder"
mkdir -p "$corpus"
printf '\x05\x01\xd7\x00\xf9\xff\x04\x00\x21\x00' > "$corpus/example"
printf '\xff\x01\x01\x00\x02\x00' > "$corpus/short"

"$build_dir/tools/fuzz/fuzz-meas-decoder" "$corpus" \
  -max_total_time="$seconds" -max_len=64 -print_final_stats=1
