#!/usr/bin/env bash
# Emulated MHz of the Z80 core on zexdoc: three runs of zexrun --stats, the median printed.
# usage: bench/zexdoc_mhz.sh [BUILD_DIR] [extra zexrun arguments, e.g. --period 114]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
[ $# -gt 0 ] && shift
zexrun="$build/bin/zexrun"
com="$here/../../shared/testdata/zex/zexdoc.com"
[ -x "$zexrun" ] || { echo "zexdoc_mhz: $zexrun is missing; build first" >&2; exit 1; }
[ -f "$com" ] || { echo "zexdoc_mhz: $com is missing" >&2; exit 1; }

runs=()
for n in 1 2 3; do
    # --stats prints "tstates=N wall_s=F mhz=F" on standard error.
    line="$("$zexrun" "$com" --stats "$@" 2>&1 >/dev/null | grep '^tstates=')" ||
        { echo "zexdoc_mhz: run $n failed" >&2; exit 1; }
    echo "run $n: $line"
    runs+=("${line##*mhz=}")
done
median="$(printf '%s\n' "${runs[@]}" | sort -g | sed -n 2p)"
echo "median emulated MHz: $median"
