#!/usr/bin/env bash
# Builds the engine fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
#   scripts/fuzz-engine.sh [seconds]   (default 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="$root/build/fuzz"
mkdir -p "$out/corpus"

flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
    -I "$root/engine/include")
sources=("$root"/engine/src/*.cpp "$root/tests/engine/engine_fuzz.cpp")

# Compiled again only when the compiler, the flags or an engine file changed.
stamp="$( { clang++ --version; printf '%s\n' "${flags[@]}";
            find "$root/engine" "$root/tests/engine/engine_fuzz.cpp" -type f -print0 | LC_ALL=C sort -z | xargs -0 cat; } |
          sha256sum | cut -c1-16)"
if [ ! -x "$out/engine_fuzz" ] || [ "$(cat "$out/engine_fuzz.stamp" 2>/dev/null)" != "$stamp" ]; then
    clang++ "${flags[@]}" "${sources[@]}" -o "$out/engine_fuzz"
    echo "$stamp" > "$out/engine_fuzz.stamp"
fi

# Fixed seed, corpus kept between runs of this tree; inputs up to 4 KiB.
ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1" \
    "$out/engine_fuzz" -seed=1 -max_len=4096 -max_total_time="$seconds" \
    -print_final_stats=1 "$out/corpus"
