#!/usr/bin/env bash
# Configures and builds one build directory: everything, or only the targets
# named after --target.
#   scripts/build.sh DIR [extra cmake arguments...] [--target NAME...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
configure=()
while [ $# -gt 0 ] && [ "$1" != "--target" ]; do
    configure+=("$1"); shift
done
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$dir" -G Ninja "${configure[@]}" >/dev/null
cmake --build "$dir" -j"${JOBS:-$(nproc)}" "$@"
