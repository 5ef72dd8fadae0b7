#!/usr/bin/env bash
# The performance budgets of the handheld (a 200-430 MHz MIPS32 with 32 MB of memory); exits
# non-zero when one is exceeded.
#   bench/budget.sh [BUILD_DIR]: on this machine's release build
#   - at most 600 000 host instructions per 60 Hz frame of emulated time for the MSXgl game with the PSG and
#     the SCC (bench/frame_instructions.sh: a count, not a time, so any machine load gives the
#     same verdict);
#   - at most 16 MB peak resident memory for pocketmsx-run on every workload of
#     bench/peak_rss.sh, the whole session included.
#   bench/budget.sh --mipsel MIPSEL_BUILD_DIR: on the handheld build (tools/cross-mipsel.sh
#   runs it once that build exists)
#   - MIPS instructions per 60 Hz frame of emulated time on every workload (bench/mips_instructions.sh, under
#     qemu-mipsel): at most 600 000, the goal that keeps full speed with room to spare on a
#     200 MHz device. The text screen does not reach it yet; its limit is the figure reached
#     plus about 1 %, so that it cannot grow unnoticed (README, "Budgets for the handheld").
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mipsel=""
if [ "${1:-}" = --mipsel ]; then
    [ $# -ge 2 ] || { echo "budget: --mipsel needs the mipsel build directory" >&2; exit 2; }
    mipsel=$2
fi
build="${1:-$here/../build}"
MAX_FRAME_INSTRUCTIONS=600000
MAX_PEAK_RSS_KB=$((16 * 1024))
declare -A MAX_MIPS_INSTRUCTIONS=(
    [cbios_idle]=600000
    [msxgl_text]=619000
    [vdpcmd]=600000
    [game_psg_scc]=600000
    [game_four_chips]=600000
)

failed=0
check() {  # what value limit unit
    if [ "$2" -le "$3" ]; then
        printf 'budget ok:       %-44s %9d <= %d %s\n' "$1" "$2" "$3" "$4"
    else
        printf 'budget EXCEEDED: %-44s %9d >  %d %s\n' "$1" "$2" "$3" "$4"
        failed=1
    fi
}

if [ -n "$mipsel" ]; then
    out=$("$here/mips_instructions.sh" "$mipsel")
    while read -r name count what; do
        check "MIPS instructions per 60 Hz frame, $name" "$count" "${MAX_MIPS_INSTRUCTIONS[$name]}" "instructions"
    done <<<"$out"
    [ "$failed" -eq 0 ] || { echo "budget: exceeded" >&2; exit 1; }
    echo "budget: the handheld build is within its limits"
    exit 0
fi

out=$("$here/frame_instructions.sh" "$build" game_psg_scc)
check "instructions per 60 Hz frame, game_psg_scc" "$(awk '{ print $2 }' <<<"$out")" \
    "$MAX_FRAME_INSTRUCTIONS" "instructions"

out=$("$here/peak_rss.sh" "$build")
while read -r name kb what; do
    check "peak memory, $name" "$kb" "$MAX_PEAK_RSS_KB" "kB"
done <<<"$out"

[ "$failed" -eq 0 ] || { echo "budget: exceeded" >&2; exit 1; }
echo "budget: all within limits"
