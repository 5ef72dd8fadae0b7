#!/usr/bin/env bash
# The handheld's own instructions per 60 Hz frame of emulated time (see bench/workloads.sh): the mipsel headless runner (built by
# tools/cross-mipsel.sh) under qemu-mipsel, its guest instructions counted by the small qemu
# plugin ../shared/tools/insn_count.c (built here into the build directory). A count, not a time:
# the same binary and arguments give the same figure however loaded the machine is. Each
# workload of bench/workloads.sh runs for FIRST and for FIRST+300 frames; the difference over the
# virtual time between the two ends leaves out start-up. The workloads run side by side (JOBS at a time, default 2).
#   bench/mips_instructions.sh [MIPSEL_BUILD_DIR] [WORKLOAD...]
# Prints one line per workload: "NAME INSTRUCTIONS_PER_FRAME  description".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/workloads.sh"
build="${1:-$here/../build-mipsel}"
[ $# -gt 0 ] && shift
workloads=("$@")
[ ${#workloads[@]} -gt 0 ] || workloads=("${BENCH_WORKLOADS[@]}")
build=$(cd "$build" 2>/dev/null && pwd) || { echo "mips_instructions: no build directory ${1:-build-mipsel}" >&2; exit 1; }
run="$build/bin/pocketmsx-run"
plugin_src="$here/../../shared/tools/insn_count.c"
plugin="$build/insn_count.so"
[ -x "$run" ] || { echo "mips_instructions: $run is missing; run tools/cross-mipsel.sh first" >&2; exit 1; }
command -v qemu-mipsel >/dev/null || { echo "mips_instructions: qemu-mipsel is missing (tools/install-deps.sh)" >&2; exit 1; }
[ -f "$plugin_src" ] || { echo "mips_instructions: $plugin_src is missing" >&2; exit 1; }
first=${BENCH_FIRST_FRAMES:-200}
span=300
jobs=${JOBS:-2}

# The plugin is a host library for qemu, so it is built with the host's compiler.
if [ ! -f "$plugin" ] || [ "$plugin_src" -nt "$plugin" ]; then
    gcc -O2 -shared -fPIC -o "$plugin.tmp" "$plugin_src"
    mv "$plugin.tmp" "$plugin"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # dir frames -> "guest_instructions virtual_ms" of the whole run
    local dir=$1 frames=$2 out=$1/count.$2 log
    if ! log=$(qemu-mipsel -plugin "$plugin,out=$out" "$run" --dir "$dir" "${BENCH_LEAVE_MENU[@]}" \
            --frames "$frames" --stats 2>&1 >/dev/null); then
        echo "mips_instructions: the run failed:" >&2
        echo "$log" >&2
        return 1
    fi
    echo "$(sed -n 's/^guest_insns=\([0-9]*\)$/\1/p' "$out") $(grep -o 'virtual_ms=[0-9]*' <<<"$log" | sed 's/.*=//')"
}

measure() {  # name: writes the line to $work/name.line
    local w=$1 dir=$work/$1 a b
    mkdir -p "$dir"
    bench_prepare "$dir" "$build"
    bench_workload "$dir" "$w"
    read -r a a_ms <<<"$(count "$dir" "$first")"
    read -r b b_ms <<<"$(count "$dir" $((first + span)))"
    [ -n "$a" ] && [ -n "$b" ] && [ -n "$a_ms" ] && [ -n "$b_ms" ] || { echo "mips_instructions: no count for $w" >&2; return 1; }
    printf '%-16s %9d  %s\n' "$w" "$(bench_per_frame "$a" "$a_ms" "$b" "$b_ms")" "$(bench_describe "$w")" > "$work/$w.line"
}

for w in "${workloads[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    measure "$w" &
done
wait || true
failed=0
for w in "${workloads[@]}"; do
    if [ -f "$work/$w.line" ]; then cat "$work/$w.line"; else failed=1; fi
done
exit "$failed"
