#!/usr/bin/env bash
# Makes the folder and the archive that go on the handheld's card:
#   build-mipsel/package/pocketmsx/      the folder (copy its contents to the card)
#   build-mipsel/package/pocketmsx.tar.gz  the same as one archive
# It holds the handheld program, the generated pictures, keyboard skin and help text, the empty
# folders the program uses, C-BIOS's ROM files under the system ROM names (with C-BIOS's licence)
# and a short text on where your own system ROMs go.
#
#   tools/package-handheld.sh [MIPSEL_BUILD_DIR]   (default: build-mipsel, made by tools/cross-mipsel.sh)
set -euo pipefail
say() { printf 'package-handheld: %s\n' "$*"; }
fail() { printf 'package-handheld: %s\n' "$*" >&2; exit 1; }

cd "$(dirname "$0")/.."
build=${1:-build-mipsel}
[ -d "$build" ] || fail "no build directory $build: run tools/cross-mipsel.sh first"
build=$(cd "$build" && pwd)
program=$build/bin/pocketmsx
[ -x "$program" ] || fail "$program is missing: run tools/cross-mipsel.sh first"
[ -d "$build/assets/graphics" ] || fail "$build/assets is incomplete: run tools/cross-mipsel.sh first"
if command -v file >/dev/null; then
    kind=$(file -b "$program")
    case "$kind" in
        *MIPS*statically\ linked* | *MIPS*static-pie*) ;;
        *) fail "$program is not a static MIPS executable: $kind" ;;
    esac
fi

out=$build/package
folder=$out/pocketmsx
rm -rf "$out"
mkdir -p "$folder"

cp "$program" "$folder/pocketmsx"
cp -r "$build/assets/." "$folder/"
for d in roms disk save set kbd joy cht txt scr; do mkdir -p "$folder/$d"; done

cbios=/usr/share/cbios
if [ -d "$cbios" ]; then
    place() { cp "$cbios/$2" "$folder/$1"; }
    place msx.rom cbios_main_msx1.rom
    place msx2.rom cbios_main_msx2.rom
    place msx2ext.rom cbios_sub.rom
    place msx2p.rom cbios_main_msx2+.rom
    place msx2pext.rom cbios_sub.rom
    place fmpac.rom cbios_music.rom
    [ -f /usr/share/doc/cbios/copyright ] && cp /usr/share/doc/cbios/copyright "$folder/C-BIOS-LICENCE.txt"
else
    say "C-BIOS is not installed here: the package holds no system ROMs"
fi

cat > "$folder/SYSTEM-ROMS.txt" <<'EOF'
PocketMSX on the handheld
=========================

Copy everything in this folder to one folder on the card and start "pocketmsx" from there:
every file the program uses lives beside it.

System ROMs (in this folder, beside the program)
  msx.rom                   MSX1 BIOS (32 KB)
  msx2.rom, msx2ext.rom     MSX2 BIOS (32 KB) and its extension ROM (16 KB)
  msx2p.rom, msx2pext.rom   MSX2+ BIOS (32 KB) and its extension ROM (16 KB)
  disk.rom, kanji.rom, rs232.rom, fmpac.rom, msxdos2.rom, painter.rom   optional

The package comes with C-BIOS (an open-source MSX BIOS, see C-BIOS-LICENCE.txt) under these
names, so cartridges run at once. To use the ROMs of your own machine, replace those files with
yours under the same names. Disk images need disk.rom, which C-BIOS does not provide.

Your files
  roms/   cartridges (.rom, .mx1, .mx2, also in .zip archives), chosen in "Load Rom"
  disk/   disk images (.dsk, .dsz)
  carta.rom, cartb.rom, drivea.dsk, driveb.dsk, default.cas   inserted at start when present
  save/   saved states and their thumbnails; set/ kbd/ joy/ cht/ txt/ per-game settings, key
          maps, joystick options, cheats and comments; scr/ screenshots
EOF

tar -C "$out" -czf "$out/pocketmsx.tar.gz" pocketmsx

# The archive must hold everything the program needs to start on the card.
listing=$(tar -tzf "$out/pocketmsx.tar.gz")
need=(pocketmsx/pocketmsx pocketmsx/help.txt pocketmsx/SYSTEM-ROMS.txt pocketmsx/graphics/default/keys.png)
for f in "$build"/assets/*.png; do need+=("pocketmsx/$(basename "$f")"); done
for d in roms disk save set kbd joy cht txt scr; do need+=("pocketmsx/$d/"); done
[ -d "$cbios" ] && need+=(pocketmsx/msx.rom pocketmsx/msx2.rom pocketmsx/msx2ext.rom pocketmsx/msx2p.rom pocketmsx/msx2pext.rom)
for f in "${need[@]}"; do
    grep -qxF "$f" <<<"$listing" || fail "the archive lacks $f"
done
say "folder:  $folder"
say "archive: $out/pocketmsx.tar.gz ($(du -k "$out/pocketmsx.tar.gz" | cut -f1) kB)"
