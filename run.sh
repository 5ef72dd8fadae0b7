#!/usr/bin/env bash
# Builds PocketMSX and starts it in run/, with C-BIOS in place of any system ROM that is missing.
#   ./run.sh            build, prepare run/ and start the emulator there
#   ./run.sh --prepare  build and prepare run/ only
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

prepare_only=0
case "${1:-}" in
    --prepare) prepare_only=1 ;;
    "") ;;
    *) echo "usage: ./run.sh [--prepare]" >&2; exit 2 ;;
esac

./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"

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
exec "$top/build/bin/pocketmsx"
