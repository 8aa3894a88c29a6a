#!/usr/bin/env bash
# The product's main job on a fresh Debian 12 machine: install what the build
# needs, build what follows (the tests are left to scripts/test.sh, which
# builds the rest of the same tree), install the plug-ins for the current user
# (with the user's manual and the VST3 presets beside them), run the
# benchmarks and render a demo through a factory program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release --target mbc_main
scripts/install-plugins.sh build/release
build/release/bench/mbc_bench
build/release/bench/mbc_engine_bench
build/release/bench/processor_bench
xvfb-run -a -s "-screen 0 1920x1200x24" build/release/bench/spectrum_bench

# Demo: render a generated signal through a factory program, show the report
# and where the files went.
demo="$root/build/demo"
mkdir -p "$demo"
build/release/tools/mbc-demo-signal/mbc-demo-signal "$demo/demo-input.wav"
build/release/tools/mbc-render/mbc-render "$demo/demo-input.wav" -o "$demo/demo-output.wav" \
    --program "Master Bus Compression (Medium)" --plot "$demo/demo-plot.png"
echo "demo input:   $demo/demo-input.wav"
echo "demo output:  $demo/demo-output.wav"
echo "demo plot:    $demo/demo-plot.png"
