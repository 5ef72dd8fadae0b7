#!/usr/bin/env bash
# Installs what is missing (Debian 12), configures, builds and runs every test, and checks the
# performance budgets (host instructions per emulated frame, counted by callgrind, and peak
# memory); cross-builds for the handheld (mipsel) and runs the core tests and the headless
# runner under qemu-mipsel, compared byte for byte with this machine's run, and packs the card's
# folder for the handheld (tools/package-handheld.sh, which checks its archive); then builds
# everything again with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan and runs
# the same tests there (all but the long Z80 exerciser, which the first run covers); finally
# builds the fuzz harnesses with clang and replays each one over its seed corpus.
# Exit status is non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
# The tests and benchmarks are switched on again in a build directory ./run.sh configured.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPOCKETMSX_TESTS=ON -DPOCKETMSX_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
bench/budget.sh build
JOBS=$jobs tools/cross-mipsel.sh build
tools/package-handheld.sh build-mipsel

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DPOCKETMSX_SANITIZE=ON -DPOCKETMSX_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" -E '^zexdoc$'

fuzz/run.sh --replay
