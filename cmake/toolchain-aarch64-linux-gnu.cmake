# Cross build of the Linux edition for 64-bit ARM (aarch64) with Debian's cross compiler and an
# arm64 root holding the target's libraries and headers: arm64 -dev packages cannot be
# installed beside the build machine's own (WebKitGTK's is not multi-arch), so they are
# unpacked into a folder of their own (scripts/arm64-sysroot.sh) instead.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(QMK_ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-arm64"
    CACHE PATH "arm64 root with the target's -dev packages (scripts/arm64-sysroot.sh makes it)")
get_filename_component(QMK_ARM64_SYSROOT "${QMK_ARM64_SYSROOT}" ABSOLUTE)
if(NOT EXISTS "${QMK_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig/gtk+-3.0.pc")
    message(FATAL_ERROR "no arm64 root at ${QMK_ARM64_SYSROOT}: run scripts/arm64-sysroot.sh")
endif()
set(CMAKE_SYSROOT "${QMK_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH "${QMK_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the target's module files and prefixes their paths with the root.
set(ENV{PKG_CONFIG_LIBDIR}
    "${QMK_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${QMK_ARM64_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${QMK_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_PATH} "")

# The tests run under user-mode emulation, with the target's dynamic loader and libraries
# taken from the root (binfmt_misc is not relied on: it is often not mounted).
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L "${QMK_ARM64_SYSROOT}")
