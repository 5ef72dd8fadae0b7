#!/usr/bin/env bash
# Host instructions per 60 Hz frame of emulated time (see bench/workloads.sh), counted by
# valgrind's callgrind (a count, not a time: the same binary and arguments give the same figure
# however loaded the machine is). Each workload runs twice through the whole headless program,
# for FIRST and for FIRST+300 frames; the difference over the virtual time between the two ends
# leaves out start-up (ROM loading, the skin, the start menu).
#   bench/frame_instructions.sh [BUILD_DIR] [WORKLOAD...]
# Prints one line per workload: "NAME INSTRUCTIONS_PER_FRAME  description".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/workloads.sh"
build="${1:-$here/../build}"
[ $# -gt 0 ] && shift
workloads=("$@")
[ ${#workloads[@]} -gt 0 ] || workloads=("${BENCH_WORKLOADS[@]}")
run="$build/bin/pocketmsx-run"
[ -x "$run" ] || { echo "frame_instructions: $run is missing; build first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "frame_instructions: valgrind is missing (tools/install-deps.sh)" >&2; exit 1; }
first=${BENCH_FIRST_FRAMES:-200}
span=300

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench_prepare "$work" "$build"

count() {  # frames -> "instructions virtual_ms" of the whole run
    local out n ms
    out=$(valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
        "$run" --dir "$work" "${BENCH_LEAVE_MENU[@]}" --frames "$1" --stats 2>&1 >/dev/null) ||
        { echo "frame_instructions: the run failed:" >&2; echo "$out" >&2; return 1; }
    n=$(grep -o 'Collected : [0-9]*' <<<"$out") || { echo "frame_instructions: no count from callgrind" >&2; return 1; }
    ms=$(grep -o 'virtual_ms=[0-9]*' <<<"$out") || { echo "frame_instructions: no virtual time from the run" >&2; return 1; }
    echo "${n##* } ${ms#virtual_ms=}"
}

for w in "${workloads[@]}"; do
    bench_workload "$work" "$w"
    read -r a a_ms <<<"$(count "$first")"
    read -r b b_ms <<<"$(count $((first + span)))"
    printf '%-16s %9d  %s\n' "$w" "$(bench_per_frame "$a" "$a_ms" "$b" "$b_ms")" "$(bench_describe "$w")"
done
