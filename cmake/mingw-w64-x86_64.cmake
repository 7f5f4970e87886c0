# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 and running the results
# under Wine. Usage: cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# scripts/test-windows.sh is the one command that does it all.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(quarnel_mingw_triplet x86_64-w64-mingw32)
set(quarnel_wine_loaders wine64 wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
