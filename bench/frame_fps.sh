#!/usr/bin/env bash
# Emulated frames per wall second through the whole headless program, for a few workloads on
# C-BIOS MSX2: the median of three runs of pocketmsx-run --frames N --stats each. Sound is on
# unless a line says otherwise: the headless device renders the PSG and SCC for every 44.1 kHz
# frame of emulated time, as the real device would. Each run leaves the start menu with Y.
#   bench/frame_fps.sh [BUILD_DIR] [FRAMES]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
frames="${2:-20000}"
run="$build/bin/pocketmsx-run"
source "$here/workloads.sh"
msxgl=$BENCH_MSXGL
[ -x "$run" ] || { echo "frame_fps: $run is missing; build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench_prepare "$work" "$build"

measure() {  # name rom [settings lines, "\n" between them]
    local name=$1 rom=$2 setting=${3:-} values=()
    rm -f "$work/carta.rom" "$work/set/carta.set"
    [ -n "$rom" ] && cp "$rom" "$work/carta.rom"
    [ -n "$setting" ] && { mkdir -p "$work/set"; printf '%b\n' "$setting" > "$work/set/carta.set"; }
    for _ in 1 2 3; do
        line=$("$run" --dir "$work" "${BENCH_LEAVE_MENU[@]}" --frames "$frames" --stats 2>&1 | grep '^frames=')
        values+=("${line##*fps=}")
    done
    median=$(printf '%s\n' "${values[@]}" | sort -g | sed -n 2p)
    printf '%-28s %10s fps  (%s ms per frame)\n' "$name" "$median" "$(awk -v f="$median" 'BEGIN { printf "%.4f", 1000 / f }')"
}

measure "C-BIOS idle" ""
measure "text 1 (s_text.rom)" "$msxgl/s_text.rom"
[ -f "$msxgl/s_print.rom" ] && measure "graphic 4 (s_print.rom)" "$msxgl/s_print.rom"
for extra in s_sprite.rom s_vdpcmd.rom s_game.rom; do
    [ -f "$msxgl/$extra" ] && measure "$extra" "$msxgl/$extra"
done
# What sound costs: the same game with the callback silent, and a tone the SCC really plays.
[ -f "$msxgl/s_game.rom" ] && measure "s_game.rom, sound off" "$msxgl/s_game.rom" "msx_snd_enable=0"
[ -f "$msxgl/s_psg.rom" ] && measure "s_psg.rom (PSG playing)" "$msxgl/s_psg.rom"
[ -f "$build/testroms/scc_tone.rom" ] && measure "scc_tone.rom (SCC playing)" "$build/testroms/scc_tone.rom"
# The FM chips: both rendering beside the PSG and SCC, and each playing its test note.
[ -f "$msxgl/s_game.rom" ] && measure "s_game.rom, all four chips" "$msxgl/s_game.rom" "msx_use_2413=1\nmsx_use_8950=1"
[ -f "$build/testroms/opll_note.rom" ] && measure "opll_note.rom (OPLL playing)" "$build/testroms/opll_note.rom" "msx_use_2413=1\nmsx_use_8950=1"
[ -f "$build/testroms/msxaudio_note.rom" ] && measure "msxaudio_note.rom (FM+ADPCM)" "$build/testroms/msxaudio_note.rom" "msx_use_2413=1\nmsx_use_8950=1"
true
