#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs what it needs,
# builds a release tree and sanitizer trees, and runs every test in each.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"

run_ctest() {
    # GUI and OpenGL tests need a display: one Xvfb serves the whole run.
    xvfb-run -a -s "-screen 0 1920x1200x24" \
        ctest --test-dir "$1" --output-on-failure -j"${JOBS:-$(nproc)}" --timeout 900
}

soak() { # the soak opens editors: it gets a display of its own
    xvfb-run -a -s "-screen 0 1920x1200x24" "$@"
}

stage() { # NAME COMMAND...: runs one stage and reports its time
    local start=$SECONDS
    echo "== $1"
    "${@:2}"
    echo "== $1: $((SECONDS - start)) s"
}

stage "release build" scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
stage "release tests" run_ctest build/release
stage "pluginval (LV2 and VST3, strictness 10)" scripts/pluginval.sh build/release
stage "Debian package (lintian, install, found by an LV2 host, removed) and the user install" \
    timeout 600 scripts/package-test.sh build/release
# Editors of the VST3 and the LV2 open and close all along, several at once
# (they share JUCE's OpenGL render thread).
stage "soak: the VST3, LV2 and CLAP in a host" soak build/release/tools/mbc-soak/mbc-soak \
    --seconds "${MBC_SOAK_SECONDS:-60}"
stage "64 instances at block 64" build/release/tools/mbc-soak/mbc-soak-inprocess --many 64 --block 64 --seconds 10

# One clang tree serves the sanitizer tests and the fuzzers: libFuzzer's
# coverage hooks (fuzzer-no-link) cost the tests little, and a tree of its own
# for the fuzzers would cost a third full JUCE build.
stage "AddressSanitizer + UndefinedBehaviorSanitizer build (clang, with the fuzz targets)" scripts/build.sh build/asan \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMBC_SANITIZE=address,undefined,fuzzer-no-link -DMBC_BUILD_FUZZERS=ON -DMBC_BUILD_BENCH=OFF
stage "AddressSanitizer + UndefinedBehaviorSanitizer tests" run_ctest build/asan
# Without editors: the software-rendered editor under AddressSanitizer is too
# slow to leave the soak any time for audio.
stage "soak under AddressSanitizer + UndefinedBehaviorSanitizer (processor in-process, no editors)" \
    build/asan/tools/mbc-soak/mbc-soak-inprocess --seconds "${MBC_SANITIZER_SOAK_SECONDS:-20}" --no-editors

stage "engine fuzzing (libFuzzer with clang, bounded time)" scripts/fuzz-engine.sh "${MBC_FUZZ_SECONDS:-60}"
stage "fuzzing states, preset files, mbc-render's command line and audio files, version replies" \
    env MBC_FUZZ_TREE="$root/build/asan" scripts/fuzz-all.sh "${MBC_FUZZ_TARGET_SECONDS:-25}"

stage "ThreadSanitizer build" scripts/build.sh build/tsan \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMBC_SANITIZE=thread -DMBC_BUILD_BENCH=OFF
stage "ThreadSanitizer tests" run_ctest build/tsan
stage "soak under ThreadSanitizer (processor in-process, no editors)" \
    build/tsan/tools/mbc-soak/mbc-soak-inprocess --seconds "${MBC_SANITIZER_SOAK_SECONDS:-20}" --no-editors
