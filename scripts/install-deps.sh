#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ make pkg-config ccache patch
    # engine tests, fuzzing, benchmarks, instruction counts
    googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev valgrind
    # plug-in
    juce-modules-source ladspa-sdk lv2-dev libjsoncpp-dev libflac-dev libvorbis-dev fonts-quicksand libjack-jackd2-dev
    # headless GUI and OpenGL
    xvfb xauth libgl1-mesa-dri
    # a CLAP host of our own: its window and screenshots
    libx11-dev libpng-dev
    # real hosts
    jalv jackd2 lilv-utils
    # the Debian package
    dpkg-dev lintian desktop-file-utils
    # mbc-render: loudness measurement; batch rendering on a Slurm cluster or with GNU parallel
    libebur128-dev slurm-wlm munge parallel
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >&2
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
