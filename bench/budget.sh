#!/usr/bin/env bash
# The performance budgets of the handheld (a 200-430 MHz MIPS32 with 32 MB of memory), checked
# on this machine's release build; exits non-zero when one is exceeded:
#   - at most 600 000 host instructions per emulated frame for the MSXgl game with the PSG and
#     the SCC (bench/frame_instructions.sh: a count, not a time, so any machine load gives the
#     same verdict);
#   - at most 16 MB peak resident memory for pocketmsx-run on every workload of
#     bench/peak_rss.sh, the whole session included.
#   bench/budget.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
MAX_FRAME_INSTRUCTIONS=600000
MAX_PEAK_RSS_KB=$((16 * 1024))

failed=0
check() {  # what value limit unit
    if [ "$2" -le "$3" ]; then
        printf 'budget ok:       %-44s %9d <= %d %s\n' "$1" "$2" "$3" "$4"
    else
        printf 'budget EXCEEDED: %-44s %9d >  %d %s\n' "$1" "$2" "$3" "$4"
        failed=1
    fi
}

out=$("$here/frame_instructions.sh" "$build" game_psg_scc)
check "instructions per frame, game_psg_scc" "$(awk '{ print $2 }' <<<"$out")" \
    "$MAX_FRAME_INSTRUCTIONS" "instructions"

out=$("$here/peak_rss.sh" "$build")
while read -r name kb what; do
    check "peak memory, $name" "$kb" "$MAX_PEAK_RSS_KB" "kB"
done <<<"$out"

[ "$failed" -eq 0 ] || { echo "budget: exceeded" >&2; exit 1; }
echo "budget: all within limits"
