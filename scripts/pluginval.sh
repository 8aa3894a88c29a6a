#!/usr/bin/env bash
# Validates the VST3 and LV2 bundles of a release build tree with pluginval at
# strictness 10, headless, with a pinned random seed; the VST3 a second time
# without the GUI tests (their automation can leave the wrapper's own bypass
# on, so that later processing tests never reach the processor).
#   scripts/pluginval.sh [BUILD_DIR]       (default build/release)
# pluginval is built from third_party/pluginval once into $MBC_PLUGINVAL_DIR
# (default ~/.cache/halvorine-mbc/pluginval) and reused while its sources stay the same.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
tools="$root/third_party/pluginval"
seed="${MBC_PLUGINVAL_SEED:-0x4d4243}"

pluginval="$(JOBS="${JOBS:-$(nproc)}" "$tools/build.sh" "${MBC_PLUGINVAL_DIR:-$HOME/.cache/halvorine-mbc/pluginval}" | tail -n 1)"
artefacts="$build/processor/HalvorineMBC_artefacts/$(grep -m1 '^CMAKE_BUILD_TYPE:' "$build/CMakeCache.txt" | cut -d= -f2)"

run() {
    local what="$1"; shift
    echo "-- pluginval: $what"
    local start=$SECONDS
    PLUGINVAL="$pluginval" "$tools/run-pluginval.sh" --level 10 "$@"
    echo "-- pluginval: $what passed in $((SECONDS - start)) s"
}

run "LV2" "$artefacts/LV2/Halvorine MBC.lv2" -- --random-seed "$seed"
run "VST3" "$artefacts/VST3/Halvorine MBC.vst3" -- --random-seed "$seed"
run "VST3 without GUI tests" "$artefacts/VST3/Halvorine MBC.vst3" -- --random-seed "$seed" --skip-gui-tests
