#!/usr/bin/env bash
# Builds the engine fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#   scripts/fuzz-engine.sh [seconds]   (default 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="$root/build/fuzz"
mkdir -p "$out/corpus"

clang++ -std=c++17 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I "$root/engine/include" \
    "$root"/engine/src/*.cpp "$root/tests/engine/engine_fuzz.cpp" \
    -o "$out/engine_fuzz"

# Fixed seed, corpus kept between runs of this tree; inputs up to 4 KiB.
ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1" \
    "$out/engine_fuzz" -seed=1 -max_len=4096 -max_total_time="$seconds" \
    -print_final_stats=1 "$out/corpus"
