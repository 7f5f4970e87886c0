#!/usr/bin/env bash
# Cross-builds quarnel for 64-bit Windows with Debian's MinGW-w64 and runs its tests under
# Wine through CTest, on loopback only: everything below the window, the window's
# behaviour, and the Win32 window itself on a virtual display (Xvfb). Then packs the
# download (scripts/package-windows.sh) and tries it as a technician would.
# Usage: scripts/test-windows.sh
#   QUARNEL_WINDOWS_BUILD_DIR  build folder (default build-windows/); the Wine prefix
#                              lives inside it, private to this build
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
started=$SECONDS

bash scripts/setup.sh windows

build_dir=${QUARNEL_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build_dir"
build_dir=$(cd "$build_dir" && pwd)
quarnel_wine_env "$build_dir"

# One wine server for the whole run, kept alive between the test processes (each of the
# several hundred would otherwise start and stop its own), ended when this script ends,
# together with the virtual display that the window tests draw on.
trap quarnel_stop_wine EXIT
[ -f "$WINEPREFIX/system.reg" ] || echo "quarnel windows: creating the Wine prefix $WINEPREFIX"
quarnel_start_display
echo "quarnel windows: virtual display $DISPLAY"
wineserver -p </dev/null >/dev/null 2>&1
# The first Wine program of a server starts Wine's own services, which live as long as the
# server and keep the standard output they were given: start them here, on /dev/null, and
# not from a test listing whose output pipe CMake waits to see closed.
"$wine" wineboot --init </dev/null >/dev/null 2>&1
# Likewise the desktop process, which the first window of the server starts and which then
# keeps that program's output: a window test's pipe would stay open some 20 s after it ends.
"$wine" explorer.exe /desktop </dev/null >/dev/null 2>&1 &

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DQUARNEL_BUILD_APP=ON -DQUARNEL_BUILD_BENCH=OFF -DQUARNEL_BUILD_TESTS=ON
cmake --build "$build_dir" --parallel "$(nproc)"
built=$SECONDS

# Left to the native run: the block-number wrap moves 65537 blocks, and under Wine every
# datagram is a round trip through the wine server (minutes); the wrap has no Windows branch.
# Wine now and then fails to start a test program at all (it ends within milliseconds,
# printing nothing); such a test gets up to two more tries. A real failure fails all three.
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 --repeat until-pass:3 \
  -E '^ServerTest\.BlockNumbersWrapAfter65535$'
tested=$SECONDS

# The download, unpacked into an empty folder and started from there.
QUARNEL_WINDOWS_BUILD_DIR="$build_dir" bash scripts/package-windows.sh
version=$(sed -n 's/^project(quarnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
package_status=0
bash tests/app/win32/package_test.sh "dist/quarnel-$version-windows.zip" \
  "$build_dir/tests/app/win32/quarnel_window_probe.exe" "$wine" || package_status=$?
[ "$package_status" -eq 0 ] || [ "$package_status" -eq 77 ] || exit "$package_status"
echo "quarnel windows: set-up and build $((built - started)) s, tests $((tested - built)) s, package $((SECONDS - tested)) s"
