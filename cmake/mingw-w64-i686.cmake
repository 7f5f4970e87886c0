# Cross-compiling for 32-bit Windows (x86), the program that also starts on an old
# workshop PC with a 32-bit Windows 7 or 10, with Debian's MinGW-w64 for i686; the results
# run under Wine's 32-bit half (wine32:i386). Usage:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake ...
# scripts/test-windows32.sh builds and tries it.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(quarnel_mingw_triplet i686-w64-mingw32)
# Debian's 32-bit loader is /usr/lib/wine/wine, from wine32:i386.
set(quarnel_wine_loaders wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
