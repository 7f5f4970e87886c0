# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 and running the results
# under Wine. Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# scripts/test-windows.sh is the one command that does it all.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quarnel_mingw_triplet x86_64-w64-mingw32)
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

# Test executables run (and are listed by GoogleTest) through Wine. Debian's wine64
# loader sits outside PATH; the "wine" wrapper would nag about the missing 32-bit half.
find_program(QUARNEL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QUARNEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARNEL_WINE})
endif()
