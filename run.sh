#!/usr/bin/env bash
# Builds the PocketMSX program (not the tests: ./test.sh builds those) and starts it in run/, with
# C-BIOS in place of any system ROM that is missing.
#   ./run.sh            build, prepare run/ and start the emulator there
#   ./run.sh FILE       the same, starting with FILE (cartridge, zip archive or disk image)
#   ./run.sh -- FILE    FILE may start with '-'
#   ./run.sh --prepare  build and prepare run/ only
# JOBS=N limits the parallel compile jobs (default: every processor).
set -euo pipefail

usage() { echo "usage: ./run.sh [--prepare] [--] [FILE]" >&2; exit 2; }

prepare_only=0
file=
options_done=0
for arg in "$@"; do
    if [ "$options_done" -eq 0 ]; then
        case "$arg" in
            --) options_done=1; continue ;;
            --prepare) prepare_only=1; continue ;;
            --help|-h) echo "usage: ./run.sh [--prepare] [--] [FILE]"; exit 0 ;;
            -?*) echo "run.sh: unknown option: $arg" >&2; usage ;;
        esac
    fi
    [ -n "$arg" ] || { echo "run.sh: empty file name" >&2; usage; }
    [ -z "$file" ] || { echo "run.sh: only one file can be given" >&2; usage; }
    file=$arg
done
# The program runs in run/: a relative name is taken from where run.sh was started.
case "$file" in
    ""|/*) ;;
    *) file="$PWD/$file" ;;
esac
if [ -n "$file" ] && [ ! -e "$file" ]; then
    echo "run.sh: $file: no such file" >&2
    exit 1
fi

cd "$(dirname "$0")"
top=$(pwd)

./tools/install-deps.sh --run
# A first configuration leaves out the tests and benchmarks (their packages come with
# ./test.sh); one made by ./test.sh keeps them, and only the program is built either way.
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPOCKETMSX_TESTS=OFF -DPOCKETMSX_BENCH=OFF >/dev/null
else
    cmake -S . -B build >/dev/null
fi
cmake --build build -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" --target pocketmsx assets

mkdir -p run
cd run
mkdir -p roms disk save set kbd joy cht txt scr graphics

# The user's own ROM files are never overwritten.
cbios=/usr/share/cbios
place() {
    local name=$1 source=$2
    if [ ! -e "$name" ] && [ -f "$cbios/$source" ]; then cp "$cbios/$source" "$name"; fi
}
place msx.rom cbios_main_msx1.rom
place msx2.rom cbios_main_msx2.rom
place msx2ext.rom cbios_sub.rom
place msx2pext.rom cbios_sub.rom
place msx2p.rom cbios_main_msx2+.rom
place fmpac.rom cbios_music.rom

# The generated pictures, keyboard skin and help text; files already in run/ are kept, so a
# user's own pictures or skins survive.
cp -rn "$top/build/assets/." .

[ "$prepare_only" -eq 1 ] && { echo "run/ is ready: $top/run"; exit 0; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display (neither DISPLAY nor WAYLAND_DISPLAY is set). Start it from a desktop" >&2
    echo "session or under Xvfb, or use build/bin/pocketmsx-run for a run without a window." >&2
    exit 1
fi
if [ -n "$file" ]; then
    exec "$top/build/bin/pocketmsx" -- "$file"
fi
exec "$top/build/bin/pocketmsx"
