#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer; the plug-in's code and JUCE instrumented) in
# build/fuzz and runs each for a bounded time from its committed seeds.
#   scripts/fuzz-all.sh [seconds per target] [target...]   (default 30, all)
# MBC_FUZZ_TREE=DIR uses a tree already configured with clang, fuzzer-no-link
# and MBC_BUILD_FUZZERS=ON instead (the test command's AddressSanitizer tree).
# New inputs collect in <tree>/corpus/<target>; a crash leaves its input in
# <tree>/crashes/ and stops the script with an error.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
shift || true
out="${MBC_FUZZ_TREE:-$root/build/fuzz}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_state_restore fuzz_state_file fuzz_render_command_line
                                     fuzz_audio_file_header fuzz_version_reply)

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}" CCACHE_NOHASHDIR=1
if [ -z "${MBC_FUZZ_TREE:-}" ]; then
    cmake -S "$root" -B "$out" -G Ninja \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DMBC_SANITIZE=address,undefined,fuzzer-no-link \
        -DMBC_BUILD_FUZZERS=ON -DMBC_BUILD_TESTS=OFF -DMBC_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$out" -j"${JOBS:-$(nproc)}" --target "${targets[@]}"

export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=0"
summary=()
for target in "${targets[@]}"; do
    seeds="$root/tests/fuzz/corpus/$target"
    work="$out/corpus/$target"
    mkdir -p "$work" "$out/crashes"
    log="$out/$target.log"
    echo "== $target: $seconds s"
    # Fixed seed; inputs up to 64 KiB; any input slower than 10 s counts as a fault.
    if ! "$out/tests/fuzz/$target" -seed=1 -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
            -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$out/crashes/$target-" "$work" "$seeds" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "== $target: FAILED (input in $out/crashes/)"
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
    summary+=("$(printf '%-26s %9s executions in %s s (%s/s), %s' "$target" "$runs" "$seconds" "$rate" "$cov")")
done
printf '%s\n' "${summary[@]}"
