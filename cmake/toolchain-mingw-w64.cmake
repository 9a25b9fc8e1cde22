# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix).
# The -posix compilers by their full names: the win32 thread model has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TESK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TESK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TESK_MINGW_TRIPLET}-windres)

# Libraries and headers only from the mingw-w64 sysroot (and folders the build names itself),
# never from the host's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${TESK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained .exe files: no libgcc, libstdc++ or winpthread DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# GCC 12 reports a false -Wrestrict inside libstdc++'s string concatenation (GCC bug 105329)
# and a false -Warray-bounds inside its vector insertion once optimised; with warnings as
# errors they would stop the release build.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict -Wno-array-bounds")
