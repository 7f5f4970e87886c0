#!/usr/bin/env bash
# Cross-builds everything below the window for 64-bit Windows (Debian's MinGW-w64) and
# runs its tests under Wine, on loopback only, through CTest.
# Usage: scripts/test-windows.sh        (build folder: build-windows/, or $QUARNEL_WINDOWS_BUILD_DIR)
# The Wine prefix is private to the build folder; no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows

build_dir=${QUARNEL_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)

# Debian's wine64 loader is not on PATH; the "wine" wrapper only adds a warning about 32-bit.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

export WINEPREFIX="$build_dir/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export DISPLAY=
# English system texts and UTF-8 file names on the Linux side (Cyrillic names map through).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# No Mono, no Gecko (they would be offered for download), no desktop menu entries.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"

# One wine server for the whole run: every test executable would otherwise start its own.
stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "quarnel windows: creating the Wine prefix $WINEPREFIX"
  "$wine" wineboot --init
  wineserver -w
fi
wineserver -p

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DQUARNEL_BUILD_APP=OFF -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$(nproc)"
ctest --test-dir "$build_dir" --output-on-failure --timeout 300
