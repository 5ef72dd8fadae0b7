#!/usr/bin/env bash
# Peak resident memory of pocketmsx-run (GNU time's maximum RSS), for each workload run for a
# minute of emulated time with the sound written to a WAV file and screenshots taken, and for a
# whole session: MSX2+ with the largest memory mapper (4 MB) and all four sound chips, a save
# into slot 0 from the start menu and loading it back, then two minutes of play with sound and
# screenshots.
#   bench/peak_rss.sh [BUILD_DIR]
# Prints one line per run: "NAME KILOBYTES  description".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/workloads.sh"
build="${1:-$here/../build}"
run="$build/bin/pocketmsx-run"
[ -x "$run" ] || { echo "peak_rss: $run is missing; build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "peak_rss: GNU time is missing (tools/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench_prepare "$work" "$build"

peak() {  # name description args...
    local name=$1 what=$2 out
    shift 2
    out=$(/usr/bin/time -f 'peak_rss_kb=%M' "$run" --dir "$work" "$@" 2>&1 >/dev/null) ||
        { echo "peak_rss: the $name run failed:" >&2; echo "$out" >&2; return 1; }
    out=$(grep -o 'peak_rss_kb=[0-9]*' <<<"$out")
    printf '%-16s %9d  %s\n' "$name" "${out#*=}" "$what"
}

for w in "${BENCH_WORKLOADS[@]}"; do
    bench_workload "$work" "$w"
    peak "$w" "$(bench_describe "$w"), 60 s" "${BENCH_LEAVE_MENU[@]}" --until 61300 \
        --wav "$work/sound.wav" --shot "30000:$work/a.png" --shot "61000:$work/b.png"
done

# A settings file that changes the model rebuilds the machine and empties cartridge A, so the
# game goes into cartridge B.
bench_workload "$work" game_four_chips
mv "$work/carta.rom" "$work/cartb.rom"
printf 'msx_version=2\nmsx_ram_pages=256\nmsx_use_2413=1\nmsx_use_8950=1\n' > "$work/set/carta.set"
cp "$BENCH_CBIOS/cbios_main_msx2+.rom" "$work/msx2p.rom"
cp "$BENCH_CBIOS/cbios_sub.rom" "$work/msx2pext.rom"
# From "Load Rom" three times UP reaches "Save Slot" and A saves; once the message is over, UP
# reaches "Load Slot" and A loads the slot back, which returns to the game.
peak session "MSX2+, 4 MB mapper, four chips, slot save and load, 120 s" \
    --press UP@1200 --press UP@1400 --press UP@1600 --press A@1800 --press UP@3200 --press A@3400 \
    --until 123400 \
    --wav "$work/sound.wav" --shot "60000:$work/a.png" --shot "123000:$work/b.png"
[ -f "$work/save/sav_carta_0.sta" ] || { echo "peak_rss: the session saved no slot" >&2; exit 1; }
