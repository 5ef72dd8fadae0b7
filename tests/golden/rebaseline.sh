#!/usr/bin/env bash
# Rewrites tests/golden/baselines.txt from the pictures the current build produces. Run it only
# after looking at build/golden/*.png and deciding the new pictures are right.
#   tests/golden/rebaseline.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
rm -f "$build"/golden/*.hash
ctest --test-dir "$build" -R '^Cases/Golden\.' -j "$(nproc 2>/dev/null || echo 2)" >/dev/null || true
{
    echo "# case hash-of-the-272x228-ScreenBuffer (written by tests/golden/rebaseline.sh)"
    cat "$build"/golden/*.hash | sort
} > "$here/baselines.txt"
echo "rewrote $here/baselines.txt with $(grep -vc '^#' "$here/baselines.txt") cases"
