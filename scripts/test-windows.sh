#!/usr/bin/env bash
# Cross-builds everything below the window for 64-bit Windows with Debian's MinGW-w64 and
# runs its tests under Wine through CTest, on loopback only. No display is needed.
# Usage: scripts/test-windows.sh
#   QUARNEL_WINDOWS_BUILD_DIR  build folder (default build-windows/); the Wine prefix
#                              lives inside it, private to this build
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

bash scripts/setup.sh windows

build_dir=${QUARNEL_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)

# Debian's 64-bit loader is not on PATH; the "wine" wrapper only adds a warning about
# the missing 32-bit half.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

export WINEPREFIX="$build_dir/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export DISPLAY=
# English system texts; UTF-8 on the Linux side, so that Cyrillic file names map through.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# No Mono and no Gecko (Wine would offer to download them), no desktop menu entries.
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"

# One wine server for the whole run, kept alive between the test processes (each of the
# several hundred would otherwise start and stop its own), ended when this script ends.
stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT
[ -f "$WINEPREFIX/system.reg" ] || echo "quarnel windows: creating the Wine prefix $WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
# The first Wine program of a server starts Wine's own services, which live as long as the
# server and keep the standard output they were given: start them here, on /dev/null, and
# not from a test listing whose output pipe CMake waits to see closed.
"$wine" wineboot --init </dev/null >/dev/null 2>&1

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DQUARNEL_BUILD_APP=OFF -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$(nproc)"
built=$SECONDS

# Left to the native run: the block-number wrap moves 65537 blocks, and under Wine every
# datagram is a round trip through the wine server (minutes); the wrap has no Windows branch.
# Wine now and then fails to start a test program at all (it ends within milliseconds,
# printing nothing); such a test gets up to two more tries. A real failure fails all three.
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 --repeat until-pass:3 \
  -E '^ServerTest\.BlockNumbersWrapAfter65535$'
echo "quarnel windows: set-up and build $((built - started)) s, tests $((SECONDS - built)) s"
