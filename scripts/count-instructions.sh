#!/usr/bin/env bash
# Counts instructions per stereo frame of the whole engine with callgrind
# (deterministic, unlike timings on a shared machine): 48 kHz, 4 bands
# compressing, metering on, host block 512, music-like signal. Only the
# processing loop is counted (signal generation and set-up are not).
#   scripts/count-instructions.sh [BUILD_DIR] [BANDS] [BLOCK] [FRAMES]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-$root/build/release}"
bands="${2:-4}"
block="${3:-512}"
frames="${4:-96000}"
bench="$dir/bench/mbc_engine_bench"
[ -x "$bench" ] || cmake --build "$dir" --target mbc_engine_bench >/dev/null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
    --toggle-collect=mbc_bench_play "$bench" --callgrind "$bands" "$block" "$frames" 2>"$out/log"
total="$(awk '/^totals:/ { print $2 }' "$out/callgrind.out")"
awk -v t="$total" -v f="$frames" -v b="$bands" -v k="$block" 'BEGIN {
    printf "%d bands, block %d: %d instructions for %d stereo frames = %.1f instructions per stereo frame\n", b, k, t, f, t / f }'
if [ "${ANNOTATE:-0}" = 1 ]; then
    callgrind_annotate --inclusive=no "$out/callgrind.out" | head -40
fi
