# What both Windows toolchains share: Debian's MinGW-w64 for one target triplet, static
# executables, and Wine to run the results. The including file sets quarnel_mingw_triplet
# and CMAKE_SYSTEM_PROCESSOR first, and quarnel_wine_loaders (the Wine loaders for that
# architecture, in order of preference).
set(CMAKE_SYSTEM_NAME Windows)

# The posix thread model: the win32 one has no std::thread, std::mutex or std::condition_variable.
set(CMAKE_C_COMPILER ${quarnel_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quarnel_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${quarnel_mingw_triplet}-windres)

# Headers and libraries for the target come from the MinGW sysroot only; the build's
# own tools still come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${quarnel_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Self-contained executables: the compiler's runtimes and winpthread are linked in, so
# an .exe runs under Wine, or on a bare Windows, without hunting for MinGW DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
# zlib from libz-mingw-w64-dev, the archive rather than the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# Test executables run (and are listed by GoogleTest) through Wine. Debian's loaders sit
# outside PATH in /usr/lib/wine; the "wine" wrapper on PATH would nag about a missing half.
find_program(QUARNEL_WINE NAMES ${quarnel_wine_loaders} PATHS /usr/lib/wine NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(QUARNEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARNEL_WINE})
endif()
