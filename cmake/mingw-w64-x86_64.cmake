# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain.
#
# The -posix compilers give std::thread and std::mutex on winpthreads, which
# the framework needs. Programs run during the build (juceaide, pkg-config) are
# the Linux ones; libraries and headers come from the MinGW sysroot or from the
# prefix in LUMETTA_WINDOWS_PREFIX (static libraries built for this toolchain);
# CMake packages from either side, so that Debian's JUCE package is found.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMETTA_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${LUMETTA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMETTA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMETTA_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${LUMETTA_MINGW_TRIPLE}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${LUMETTA_MINGW_TRIPLE}-ranlib CACHE FILEPATH "Archive indexer")

# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMETTA_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${LUMETTA_MINGW_TRIPLE} ${LUMETTA_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Every program and module links the compiler's runtime and winpthreads
# statically, so that it needs no MinGW DLLs beside it.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
