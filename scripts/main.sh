#!/usr/bin/env bash
# The product's main job on a fresh Debian 12 machine: install what the build
# needs, build, install the plug-ins for the current user (with the user's
# manual beside them) and run the engine benchmarks.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh
scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release
scripts/install-plugins.sh build/release
build/release/bench/mbc_bench
build/release/bench/mbc_engine_bench
build/release/bench/processor_bench
