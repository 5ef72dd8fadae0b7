#!/bin/sh
# Builds the libFuzzer harnesses in build-fuzz and runs them all in parallel.
#   fuzz/run.sh [SECONDS]   fuzz each harness for SECONDS (default 600); new inputs go to
#                           build-fuzz/corpus/<harness>, findings to build-fuzz/artifacts/<harness>
#   fuzz/run.sh --replay    run each harness over its seed corpus fuzz/corpus/<harness> only
# Exits nonzero when a harness failed (a crash, a leak or a sanitizer report).
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-fuzz"

mode=fuzz
seconds=600
case "${1:-}" in
    --replay) mode=replay ;;
    '') ;;
    *[!0-9]*) echo "usage: $0 [SECONDS] | --replay" >&2; exit 2 ;;
    *) seconds=$1 ;;
esac

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja >/dev/null || exit 1
fi
ninja -C "$build" fuzzers >/dev/null || { ninja -C "$build" fuzzers; exit 1; }

max_len() {
    case "$1" in
        fuzz_snapshot) echo 200000 ;;
        fuzz_cart|fuzz_disk|fuzz_zip|fuzz_png|fuzz_snapshot_run) echo 65536 ;;
        *) echo 16384 ;;
    esac
}

harnesses=$(cd "$here/corpus" && ls -d fuzz_* | sort)
# The harnesses write every input to a file: a memory file system is many times faster.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm
    export TMPDIR
fi
mkdir -p "$build/logs"
pids=""
for h in $harnesses; do
    log="$build/logs/$h.log"
    art="$build/artifacts/$h"
    mkdir -p "$art"
    if [ "$mode" = replay ]; then
        "$build/bin/$h" -runs=0 -max_len="$(max_len "$h")" -artifact_prefix="$art/" \
            "$here/corpus/$h" >"$log" 2>&1 &
    else
        work="$build/corpus/$h"
        mkdir -p "$work"
        "$build/bin/$h" -max_total_time="$seconds" -max_len="$(max_len "$h")" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$art/" \
            "$work" "$here/corpus/$h" >"$log" 2>&1 &
    fi
    pids="$pids $!:$h"
done

status=0
for entry in $pids; do
    pid=${entry%%:*}
    h=${entry#*:}
    if wait "$pid"; then result=ok; else result=FAILED; status=1; fi
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$h.log" | grep -o '[0-9]*$')
    [ -n "$execs" ] || execs=$(grep -Eo '#[0-9]+' "$build/logs/$h.log" | tail -1 | tr -d '#')
    echo "$h: $result (${execs:-?} executions, log $build/logs/$h.log)"
done
exit $status
