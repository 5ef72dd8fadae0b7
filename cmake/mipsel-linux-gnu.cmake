# Cross build for the handheld's processor (MIPS32, little-endian) with Debian's
# mipsel-linux-gnu toolchain (g++-mipsel-linux-gnu).
#
# The libraries come from a private sysroot: the mipsel .deb packages unpacked into a directory
# (tools/cross-mipsel.sh makes it), given as POCKETMSX_MIPSEL_SYSROOT on the command line or in
# the environment. Everything is linked statically, so the binaries run under qemu-mipsel (and
# on the device) without a library path. Build-time tools and test discovery run the target's
# executables through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_LIBRARY_ARCHITECTURE mipsel-linux-gnu)

set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)

if(NOT POCKETMSX_MIPSEL_SYSROOT AND DEFINED ENV{POCKETMSX_MIPSEL_SYSROOT})
    set(POCKETMSX_MIPSEL_SYSROOT "$ENV{POCKETMSX_MIPSEL_SYSROOT}")
endif()
if(NOT POCKETMSX_MIPSEL_SYSROOT)
    message(FATAL_ERROR "set POCKETMSX_MIPSEL_SYSROOT to the unpacked mipsel packages (tools/cross-mipsel.sh)")
endif()
set(POCKETMSX_MIPSEL_SYSROOT "${POCKETMSX_MIPSEL_SYSROOT}" CACHE PATH "Unpacked mipsel library packages")
# try_compile projects see the toolchain file again, without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES POCKETMSX_MIPSEL_SYSROOT)

# The sysroot holds the -dev packages' static archives and headers only (no shared objects), so
# every library found there links statically.
# The compiler's own libraries (libc, libstdc++) stay where the toolchain put them; only the
# searches for packages look into the sysroot, and programs (pcf2bdf, pasmo, gzip) are the host's.
set(CMAKE_FIND_ROOT_PATH "${POCKETMSX_MIPSEL_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config (minizip) reads the sysroot's .pc files and prefixes their paths with it.
set(ENV{PKG_CONFIG_LIBDIR}
    "${POCKETMSX_MIPSEL_SYSROOT}/usr/lib/mipsel-linux-gnu/pkgconfig:${POCKETMSX_MIPSEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${POCKETMSX_MIPSEL_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# glibc's 64-bit file offsets and time on this 32-bit target. Without them readdir fails with
# EOVERFLOW on directory entries whose inode or offset does not fit 32 bits (ext4's 64-bit hash
# offsets reach a process under qemu-mipsel on a 64-bit host, so no skin directory is found), and
# time_t ends in 2038 (the clock chip's dates then go wrong).
# -mno-shared: everything built here is a static executable, so the code need not be
# position-independent; globals are then addressed directly instead of through the GOT, and
# calls are direct (about 1.5% fewer instructions per emulated frame).
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -mno-shared")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -mno-shared")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(POCKETMSX_QEMU_MIPSEL qemu-mipsel)
if(NOT POCKETMSX_QEMU_MIPSEL)
    message(FATAL_ERROR "qemu-mipsel not found: install qemu-user (tools/install-deps.sh)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${POCKETMSX_QEMU_MIPSEL}")
