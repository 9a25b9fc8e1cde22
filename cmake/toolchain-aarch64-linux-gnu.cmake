# Cross-compiling for 64-bit ARM Linux (Raspberry Pi OS 64-bit, Debian on a NAS) with Debian's
# cross toolchain (crossbuild-essential-arm64) against arm64 multiarch libraries
# (libspdlog-dev:arm64 and so on). Programs and tests run under qemu's user-mode emulation.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# Multiarch: the arm64 libraries live in /usr/lib/aarch64-linux-gnu beside the host's, headers
# are shared in /usr/include. pkg-config reads only the arm64 and architecture-free files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# GCC 12 reports a false -Wrestrict inside libstdc++'s string concatenation (GCC bug 105329).
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
