#!/usr/bin/env bash
# Cross build for the handheld's processor (MIPS32, little-endian) with Debian 12's mipsel-linux-gnu
# toolchain, checked against the x86-64 build under qemu-mipsel:
#   1. a private sysroot of the mipsel -dev packages (static libraries and headers only), unpacked
#      once into build-mipsel/sysroot; no mipsel package is installed;
#   2. build-mipsel: Release, handheld, no SDL2 (not installable for mipsel beside the amd64
#      one), no benchmarks, statically linked; the build-time tools run under qemu-mipsel;
#   3. the handheld program build-mipsel/bin/pocketmsx (framebuffer, input event devices, OSS)
#      checked to be a static MIPS32 executable that starts under qemu-mipsel (--help only: it
#      alone carries the processor-clock device code);
#   4. the core test suites (CTest label "core": CPU, machine, video, sound, golden images) and
#      the device backend's (label "device": stand-in framebuffer, FIFOs and sound file, and the
#      same program without the clock device code, pocketmsx-fb, driven through them) under
#      qemu-mipsel;
#   5. the headless runner on fixed workloads, natively and under qemu-mipsel, with the
#      screenshots, the WAV file and the output compared byte for byte; the fonts and pictures
#      generated at build time are compared too. Both runs' outputs stay in
#      build-mipsel/compare/{x86-64,mipsel}/<workload>;
#   5. the MIPS instructions per emulated frame of those workloads against their budget
#      (bench/budget.sh --mipsel).
#
#   tools/cross-mipsel.sh [X86_BUILD_DIR]    (default: build, which must be built already)
#
# JOBS sets the build and test parallelism (default: the number of processors). Exit status is
# non-zero on any test failure or difference.
set -euo pipefail
say() { printf 'cross-mipsel: %s\n' "$*"; }
fail() { printf 'cross-mipsel: %s\n' "$*" >&2; exit 1; }
phase_end() { say "$1 took $((SECONDS - $2)) s"; }

native_arg=${1:-}
cd "$(dirname "$0")/.."
src=$(pwd)
if [ -n "$native_arg" ]; then
    native=$(cd "$OLDPWD" && cd "$native_arg" 2>/dev/null && pwd) || fail "no build directory $native_arg"
else
    native=$src/build
fi
out=$src/build-mipsel
sysroot=$out/sysroot
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
started=$SECONDS

for tool in mipsel-linux-gnu-g++ qemu-mipsel dpkg-deb apt-get file; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run tools/install-deps.sh"
done
for f in bin/pocketmsx-run assets/graphics generated/fonts.cpp; do
    [ -e "$native/$f" ] || fail "$native/$f is missing: build the x86-64 tree first"
done

# --- 1. The sysroot: the -dev packages' static archives, headers and CMake/pkg-config files.
DEV_PACKAGES=(zlib1g-dev libpng-dev libminizip-dev libgtest-dev)
t=$SECONDS
if [ "$(cat "$sysroot/.packages" 2>/dev/null)" != "${DEV_PACKAGES[*]}" ]; then
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || fail "need root or sudo to add the mipsel architecture to apt"
        sudo=(sudo)
    fi
    if ! dpkg --print-foreign-architectures | grep -qx mipsel; then
        say "adding the mipsel architecture to dpkg"
        "${sudo[@]}" dpkg --add-architecture mipsel
    fi
    if ! apt-cache show zlib1g-dev:mipsel >/dev/null 2>&1; then
        say "fetching the mipsel package lists"
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    fi
    debs=$(mktemp -d)
    trap 'rm -rf "$debs"' EXIT
    # Root downloads straight into the directory instead of through apt's sandbox user.
    sandbox=()
    [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
    download() { (cd "$debs" && apt-get download -q "${sandbox[@]}" "${DEV_PACKAGES[@]/%/:mipsel}"); }
    if ! download; then
        say "download failed; fetching the package lists again"
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
        download
    fi
    rm -rf "$sysroot" "$sysroot.new"
    mkdir -p "$sysroot.new"
    for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$sysroot.new"; done
    # Only the static archives: with no shared object to find, every library links statically.
    find "$sysroot.new" \( -name '*.so' -o -name '*.so.*' \) -delete
    printf '%s\n' "${DEV_PACKAGES[*]}" > "$sysroot.new/.packages"
    mv "$sysroot.new" "$sysroot"
    rm -rf "$debs"
    trap - EXIT
    phase_end "sysroot" "$t"
fi

# --- 2. Configure and build.
t=$SECONDS
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mipsel-linux-gnu.cmake" \
    -DPOCKETMSX_MIPSEL_SYSROOT="$sysroot" \
    -DPOCKETMSX_HANDHELD=ON -DPOCKETMSX_SDL=OFF -DPOCKETMSX_BENCH=OFF >/dev/null
# The build log is kept; the static links print glibc's notes on getaddrinfo and the like
# (GoogleTest's streaming listener), so only the compiler's own warnings are shown.
if ! cmake --build "$out" -j "$jobs" >"$out/build.log" 2>&1; then
    tail -n 60 "$out/build.log"
    fail "the build failed (see $out/build.log)"
fi
warnings=$(grep -E '(: warning: |: error: )' "$out/build.log" | grep -v 'statically linked applications' | sort -u || true)
if [ -n "$warnings" ]; then
    say "compiler warnings (whole log in $out/build.log):"
    printf '%s\n' "$warnings"
fi
phase_end "build" "$t"

# Nothing the tests or the runs start may reach the processor-clock registers: the device code
# is linked into the handheld program alone, which no test and no run starts.
device_obj=$(find "$out/src" -path '*pmsx_clock_device.dir*' -name 'cpu_clock.cpp.o' | head -n 1)
[ -n "$device_obj" ] && grep -qaF /dev/mem "$device_obj" || fail "the processor-clock device code was not compiled"
handheld=$out/bin/pocketmsx
[ -x "$handheld" ] || fail "the handheld program $handheld was not built"
grep -qaF /dev/mem "$handheld" || fail "the handheld program lacks the processor-clock device code"
if touching=$(find "$out/bin" -type f ! -path "$handheld" -exec grep -laF /dev/mem {} +); then
    fail "these binaries carry the processor-clock device code: $touching"
fi

failures=0
verdict() {  # what result [detail]
    printf 'cross-mipsel: %-46s %s%s\n' "$1" "$2" "${3:+  ($3)}"
    [ "$2" = identical ] || [ "$2" = passed ] || failures=$((failures + 1))
}

# What the target's own tools generated while building.
if cmp -s "$native/generated/fonts.cpp" "$out/generated/fonts.cpp"; then
    verdict "glyph tables (fontgen)" identical
else
    verdict "glyph tables (fontgen)" DIFFERENT "$(cmp "$native/generated/fonts.cpp" "$out/generated/fonts.cpp" 2>&1 || true)"
fi
if d=$(diff -rq "$native/assets" "$out/assets" 2>&1); then
    verdict "pictures and skin (pocketmsx-assets)" identical
else
    verdict "pictures and skin (pocketmsx-assets)" DIFFERENT "$(printf '%s' "$d" | head -n 3 | tr '\n' ';')"
fi

# The handheld program: what `file` says, and that it starts (--help ends before any device,
# the processor clock's included, is opened).
kind=$(file -b "$handheld")
if [[ $kind == *"ELF 32-bit LSB executable, MIPS, MIPS32"* && $kind == *"statically linked"* ]] &&
   help=$(qemu-mipsel "$handheld" --help 2>&1) && [[ $help == usage:* ]]; then
    verdict "handheld program (bin/pocketmsx)" passed "statically linked $(printf '%s' "$kind" | cut -d, -f2-3 | sed 's/^ //'), $(stat -c %s "$handheld") bytes"
else
    verdict "handheld program (bin/pocketmsx)" FAILED "$kind; --help: $(printf '%s' "${help:-}" | head -c 120)"
fi

# --- 4. The core suites under qemu-mipsel. The Z80 exerciser (zexdoc) is not labelled core: under
# emulation it takes about nine times as long as natively (minutes), and the x86-64 run covers it.
t=$SECONDS
if ctest --test-dir "$out" -L '^core$' -j "$jobs" --output-on-failure --timeout 600 >"$out/ctest-core.log" 2>&1; then
    verdict "core test suites" passed "$(grep -E 'tests passed' "$out/ctest-core.log")"
else
    tail -n 40 "$out/ctest-core.log"
    verdict "core test suites" FAILED "see $out/ctest-core.log"
fi
phase_end "core tests" "$t"

# The device backend and the program on it, through stand-in files and FIFOs.
t=$SECONDS
if ctest --test-dir "$out" -L '^device$' -j "$jobs" --output-on-failure --timeout 600 >"$out/ctest-device.log" 2>&1; then
    verdict "device backend test suites" passed "$(grep -E 'tests passed' "$out/ctest-device.log")"
else
    tail -n 40 "$out/ctest-device.log"
    verdict "device backend test suites" FAILED "see $out/ctest-device.log"
fi
phase_end "device tests" "$t"

# --- 5. The headless runner, natively and under qemu-mipsel, on the shared workloads.
t=$SECONDS
source "$src/bench/workloads.sh"
work=$out/compare
rm -rf "$work"
mkdir -p "$work"
# The menu at 1000 ms (pictures, fonts, skin), then the emulation after Y; some presses reach the
# running software.
RUN_ARGS=("${BENCH_LEAVE_MENU[@]}" --press RIGHT@3000:600 --press A@4500 --press LEFT@5500:400
          --until 8000 --stats)
SHOTS=(1000 4000 8000)

run_workload() {  # name arch build runner...
    local name=$1 arch=$2 build=$3 shots=() ms
    shift 3
    local run_dir=$work/run res=$work/$arch/$name
    rm -rf "$run_dir" "$res"
    mkdir -p "$run_dir" "$res"
    bench_prepare "$run_dir" "$build"
    cp -r "$build/assets/." "$run_dir/"
    bench_workload "$run_dir" "$name" || return 1
    for ms in "${SHOTS[@]}"; do shots+=(--shot "$ms:$res/$ms.png"); done
    # Same working directory for both runs, so messages that name it read the same.
    set +e
    "$@" --dir "$run_dir" "${RUN_ARGS[@]}" "${shots[@]}" --wav "$res/out.wav" \
        >"$res/stdout" 2>"$res/stderr.raw"
    echo "$?" > "$res/status"
    set -e
    # Wall-clock figures differ from run to run; frames and virtual time must not.
    sed -E 's/ wall_s=[0-9.]+ fps=[0-9.]+$//' "$res/stderr.raw" > "$res/stderr"
    rm "$res/stderr.raw"
}

for name in "${BENCH_WORKLOADS[@]}"; do
    label="$name: $(bench_describe "$name")"
    if ! run_workload "$name" x86-64 "$native" "$native/bin/pocketmsx-run" ||
       ! run_workload "$name" mipsel "$out" qemu-mipsel "$out/bin/pocketmsx-run"; then
        verdict "$label" FAILED "could not prepare the workload"
        continue
    fi
    a=$work/x86-64/$name b=$work/mipsel/$name
    if [ "$(cat "$a/status")" != 0 ]; then
        verdict "$label" FAILED "native run exited $(cat "$a/status"): $(head -c 200 "$a/stderr")"
        continue
    fi
    differ=()
    for f in status stdout stderr out.wav "${SHOTS[@]/%/.png}"; do
        [ -f "$a/$f" ] || { differ+=("$f missing natively"); continue; }
        cmp -s "$a/$f" "$b/$f" || differ+=("$f: $({ cmp "$a/$f" "$b/$f" 2>&1 || true; } | sed -n '1s|.*differ: ||p')")
    done
    if [ ${#differ[@]} -eq 0 ]; then
        verdict "$label" identical "$(cat "$a/stderr"), ${#SHOTS[@]} shots, wav $(stat -c %s "$a/out.wav") bytes"
    else
        verdict "$label" DIFFERENT "$(IFS=';'; echo "${differ[*]}")"
    fi
done
phase_end "runner comparison" "$t"

# --- 5. The handheld's own instructions per emulated frame against their budget (under qemu).
t=$SECONDS
if JOBS=$jobs "$src/bench/budget.sh" --mipsel "$out"; then
    verdict "MIPS instructions per frame (bench/budget.sh)" passed
else
    verdict "MIPS instructions per frame (bench/budget.sh)" FAILED
fi
phase_end "instruction budget" "$t"

say "total $((SECONDS - started)) s"
if [ "$failures" -ne 0 ]; then
    say "FAILED: $failures check(s) failed or differed"
    exit 1
fi
say "all checks passed: the mipsel build matches the x86-64 build byte for byte"
