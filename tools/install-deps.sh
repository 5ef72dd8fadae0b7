#!/usr/bin/env bash
# Installs the Debian 12 packages PocketMSX needs that are missing (apt-get, through sudo when
# not root; apt-get update only when something must be installed).
#   tools/install-deps.sh          everything: the program, the tests, benchmarks, cross build
#   tools/install-deps.sh --run    only what the windowed program needs to build and run
set -euo pipefail

# Building and running the program: compiler and build tools, SDL2 and the libraries it links,
# the fonts the glyph tables are made from, and C-BIOS for the system ROMs.
RUN_PACKAGES=(build-essential cmake pkg-config ninja-build
              libsdl2-dev libsdl2-image-dev libpng-dev zlib1g-dev libminizip-dev
              xfonts-base pcf2bdf cbios)
# The tests and measurements besides: GoogleTest, Google Benchmark, the assembler of the test
# cartridges, clang for the fuzzers, callgrind and time for the budgets, the handheld's cross
# compiler and qemu, and the X virtual framebuffer with xdotool and ImageMagick for the tests of
# the windowed program.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev pasmo clang
               valgrind time g++-mipsel-linux-gnu qemu-user file
               xvfb xdotool imagemagick)

case "${1:-}" in
    --run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
    "") PACKAGES=("${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
    *) echo "usage: tools/install-deps.sh [--run]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -- "${missing[@]}"
