# The fixed headless workloads the measurements share (sourced by the bench scripts).
# bench_prepare WORK BUILD: a run directory with C-BIOS MSX2, the music ROM for the FM chips and
# the keyboard skin the program needs to start.
# bench_workload WORK NAME: puts that workload's cartridge and settings in place; false if its
# cartridge is missing.
# Every run leaves the start menu with Y at 1300 ms (BENCH_LEAVE_MENU).

BENCH_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BENCH_MSXGL="$BENCH_HERE/../../shared/testdata/msxgl"
BENCH_CBIOS="${POCKETMSX_CBIOS_DIR:-/usr/share/cbios}"
BENCH_LEAVE_MENU=(--press Y@1300)
BENCH_WORKLOADS=(cbios_idle msxgl_text vdpcmd game_psg_scc game_four_chips)

# The figures are instructions per 60 Hz frame of emulated time (262 lines of 228 cycles,
# 16 688 us), whatever the frame rate the software sets: C-BIOS's MSX2 runs its video chip at
# 50 Hz, whose 313-line frames last longer and hold more work, while the handheld must keep up
# with emulated time. bench_per_frame A_COUNT A_MS B_COUNT B_MS: the count between two runs
# (ended at virtual times A_MS and B_MS, from --stats) scaled to one such frame.
BENCH_FRAME_US=16688
bench_per_frame() {
    echo $((($3 - $1) * BENCH_FRAME_US / (($4 - $2) * 1000)))
}

bench_prepare() {  # work build
    local work=$1 build=$2
    cp "$BENCH_CBIOS/cbios_main_msx2.rom" "$work/msx2.rom"
    cp "$BENCH_CBIOS/cbios_sub.rom" "$work/msx2ext.rom"
    cp "$BENCH_CBIOS/cbios_music.rom" "$work/fmpac.rom"
    rm -rf "$work/graphics"
    cp -r "$build/assets/graphics" "$work/"
    mkdir -p "$work/set" "$work/save"
}

bench_describe() {  # name
    case $1 in
        cbios_idle)      echo "C-BIOS MSX2 idle (no cartridge)" ;;
        msxgl_text)      echo "MSXgl text screen (s_text.rom)" ;;
        vdpcmd)          echo "VDP commands (s_vdpcmd.rom)" ;;
        game_psg_scc)    echo "MSXgl game, PSG + SCC (s_game.rom)" ;;
        game_four_chips) echo "MSXgl game, all four sound chips" ;;
        *)               echo "$1" ;;
    esac
}

bench_workload() {  # work name
    local work=$1 rom="" settings=""
    case $2 in
        cbios_idle) ;;
        msxgl_text) rom=$BENCH_MSXGL/s_text.rom ;;
        vdpcmd) rom=$BENCH_MSXGL/s_vdpcmd.rom ;;
        game_psg_scc) rom=$BENCH_MSXGL/s_game.rom ;;
        game_four_chips) rom=$BENCH_MSXGL/s_game.rom; settings='msx_use_2413=1\nmsx_use_8950=1' ;;
        *) echo "bench: unknown workload $2" >&2; return 1 ;;
    esac
    rm -f "$work/carta.rom" "$work/set/carta.set"
    if [ -n "$rom" ]; then
        [ -f "$rom" ] || { echo "bench: $rom is missing" >&2; return 1; }
        cp "$rom" "$work/carta.rom"
    fi
    [ -z "$settings" ] || printf '%b\n' "$settings" > "$work/set/carta.set"
}
